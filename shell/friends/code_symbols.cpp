#include "shell/friends/code_symbols.h"

// Filled in with the drawings; see code_symbols.h.
