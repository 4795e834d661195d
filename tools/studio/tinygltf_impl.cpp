// The program's one implementation of tinygltf. The studio writes models and embeds no pictures that
// tinygltf would decode or encode, so it brings no stb of its own (the engine's image code holds the one stb
// implementation of a program that links it).
#define TINYGLTF_IMPLEMENTATION
#define TINYGLTF_NO_STB_IMAGE
#define TINYGLTF_NO_STB_IMAGE_WRITE
#define TINYGLTF_NO_EXTERNAL_IMAGE
#include <tiny_gltf.h>
