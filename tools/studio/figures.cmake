# The studio's figures: bodies, garments, hair, the face atlas and the clips, with what the app keeps of them
# (the placeholder models and the baked clips). A library of its own, so its tests build without the studio's
# program; it links render only for its PNG and WebP encoders.
find_package(TinyGLTF REQUIRED)
pkg_check_modules(WEBP_ENCODE REQUIRED IMPORTED_TARGET libwebp)
add_library(qavrin_studio_figures STATIC
  studio/body.cpp
  studio/figure_mesh.cpp
  studio/figure_glb.cpp
  studio/pose.cpp
)
target_include_directories(qavrin_studio_figures PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(qavrin_studio_figures PUBLIC qv_core qv_io qv_render qavrin_kit_doll_data
                      PRIVATE TinyGLTF::TinyGLTF PkgConfig::WEBP_ENCODE)

qv_tests(qavrin_studio_figures_screen_tests LABEL screen
  SOURCES studio/figures_screen_test.cpp studio/contact_sheet.cpp
  LIBS qavrin_studio_figures qv_scene3d)
