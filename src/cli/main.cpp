// varnok-decode: decodes capture files and SatNOGS exports to JSON lines or CSV.
#include "cli/BatchDecoder.h"

#include <iostream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

int main(int argc, char* argv[]) {
#ifdef _WIN32
    // The output's line ends are part of its format; keep them as written.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    std::ios::sync_with_stdio(false);
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    return varnok::RunBatchDecode(arguments, std::cout, std::cerr);
}
