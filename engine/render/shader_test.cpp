/*
 * Tests what Shader does without a GL context: nothing here compiles, so the log rewriting runs on
 * literal driver messages and the variants are compared by pointer and text.
 */
#include "engine/render/shader.h"

#include <gtest/gtest.h>

namespace qv::render {
namespace {

TEST(Shader, CompileLogsNameTheFileAndTheLine) {
  // The two-line log also pins that \r and the final newline are dropped.
  struct Case {
    const char* log;
    const char* located;
  } cases[] = {
      {"0:12(7): error: `nonsense' undeclared", "sea.glsl:12:7: error: `nonsense' undeclared"},
      {"0(12) : error C1008: undefined variable", "sea.glsl:12: error C1008: undefined variable"},
      {"ERROR: 0:12: 'x' : undeclared identifier", "sea.glsl:12: 'x' : undeclared identifier"},
      {"0:3(1): error: a\r\n0:4(2): warning: b\n", "sea.glsl:3:1: error: a\nsea.glsl:4:2: warning: b"},
      {"link failed for no line", "link failed for no line"},
      {"0:x(1): odd", "0:x(1): odd"},
      {"", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(locate_shader_log(c.log, "sea.glsl"), c.located) << c.log;
}

TEST(Shader, VariantsKeepTheFileAndAddTheirDefines) {
  auto base = Shader::from_source("kit/shaders/doll.glsl", "void f() {}");
  auto skinned = base->variant("#define SKINNED");
  EXPECT_NE(skinned, base);
  EXPECT_EQ(skinned->name(), base->name());
  EXPECT_EQ(skinned->source(), base->source());
  // The newline missing from the argument is added.
  EXPECT_EQ(skinned->defines(), "#define SKINNED\n");
  // Found again only because skinned still holds it: the base keeps weak references.
  EXPECT_EQ(base->variant("#define SKINNED"), skinned);
  EXPECT_NE(base->variant("#define GROW"), skinned);
}

}  // namespace
}  // namespace qv::render
