#pragma once

// The program's version, recorded in checkpoints (and anything else that must
// know which build wrote it).
inline constexpr const char* PROGRAM_VERSION = EDAPHON_PROGRAM_VERSION;
