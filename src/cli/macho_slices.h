// Which processors a Mach-O library holds, read in-process (Linux has no
// lipo): thin and universal Mach-O files, and ar archives of Mach-O
// objects.
#pragma once

#include <string>

// The Apple names of the processors in the bytes ("x86_64 arm64"), one
// each, separated by spaces, in the order met; empty for anything that is
// not a Mach-O file or an archive of them.
std::string macho_slice_names(const std::string &bytes);
