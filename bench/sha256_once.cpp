// One file hashed through qv::io in a process of its own, printed as `openssl dgst -sha256 -r` prints it: the
// whole-process cost a tool of ours pays, first call included, to hold against OpenSSL's own program.
#include <cstdio>

#include "engine/io/sha256.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: bench_sha256_once FILE\n", stderr);
    return 2;
  }
  auto hex = qv::io::sha256_file_hex(argv[1]);
  if (!hex) {
    std::fprintf(stderr, "%s\n", hex.error().message.c_str());
    return 1;
  }
  std::printf("%s *%s\n", hex->c_str(), argv[1]);
  return 0;
}
