// The yardstick for the app's whole-process figures: the least an SDL2 + OpenGL 3.3 program does to show a
// frame. It opens a window, clears it, reads one frame back and quits; given a number of seconds it stays up
// that long first, clearing and swapping 60 times a second, so its resident memory can be read.
#include <SDL.h>
#include <epoxy/gl.h>

#include <cstdlib>

int main(int argc, char** argv) {
  const double stay_s = argc > 1 ? std::atof(argv[1]) : 0.0;
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_Window* window = SDL_CreateWindow("bare", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 720, 1280,
                                        SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE);
  if (!window) return 1;
  SDL_GLContext context = SDL_GL_CreateContext(window);
  if (!context) return 1;
  SDL_GL_SetSwapInterval(1);
  static unsigned char pixels[720 * 1280 * 4];
  const Uint64 start = SDL_GetTicks64();
  for (int frame = 0;; ++frame) {
    for (SDL_Event event; SDL_PollEvent(&event);) {
      if (event.type == SDL_QUIT) return 0;
    }
    glClearColor(0.16f, 0.08f, 0.28f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    if (frame == 0) glReadPixels(0, 0, 720, 1280, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    SDL_GL_SwapWindow(window);
    if (static_cast<double>(SDL_GetTicks64() - start) >= stay_s * 1000.0) break;
    SDL_Delay(16);
  }
  SDL_GL_DeleteContext(context);
  SDL_DestroyWindow(window);
  SDL_Quit();
  return pixels[0] == 0 ? 2 : 0;
}
