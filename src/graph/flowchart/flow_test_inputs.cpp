/*
 * Collects test charts from two directories of the source tree and pairs each text with its
 * drawing options. Golden charts take theirs from command-line style words, fuzz seeds from the
 * bits of their first byte. The order follows the directory iterator and is unspecified.
 */
#include "graph/flowchart/flow_test_inputs.h"

#include <filesystem>
#include <sstream>

#include "base/test_support.h"

namespace fs = std::filesystem;

std::vector<flow_test_input> flow_golden_inputs() {
    std::vector<flow_test_input> inputs;
    for (const fs::directory_entry &entry : fs::directory_iterator(fs::path(QB_SOURCE_DIR) / "tests/flowchart")) {
        fs::path path = entry.path();
        // The extension is replaced on a copy, since replace_extension changes the path in place.
        if (path.extension() != ".mmd" || !fs::exists(fs::path(path).replace_extension(".out"))) continue;
        flowchart_options options = {0, 0, 0, 0};
        std::istringstream args(test_file_read(fs::path(path).replace_extension(".args").string()));
        for (std::string arg; args >> arg;) {
            if (arg == "-ascii") options.ascii = 1;
            if (arg.rfind("-padding-x=", 0) == 0) options.padding_x = std::stoi(arg.substr(11));
            if (arg.rfind("-padding-y=", 0) == 0) options.padding_y = std::stoi(arg.substr(11));
            if (arg.rfind("-border=", 0) == 0) options.border = std::stoi(arg.substr(8));
        }
        inputs.push_back({path.string(), test_file_read(path.string()), options});
    }
    return inputs;
}

std::vector<flow_test_input> flow_seed_inputs() {
    std::vector<flow_test_input> inputs;
    for (const fs::directory_entry &entry :
         fs::directory_iterator(fs::path(QB_SOURCE_DIR) / "tests/fuzz/flowchart_fuzz")) {
        std::string data = test_file_read(entry.path().string());
        if (data.empty()) continue;
        unsigned char o = (unsigned char)data[0];
        // Bit 0 is ascii, then two bits each for padding_x, padding_y and border: 0x4D gives {1,
        // 2, 1, 2}. The chart starts at the second byte.
        inputs.push_back({entry.path().string(), data.substr(1), {o & 1, (o >> 1) & 3, (o >> 3) & 3, (o >> 5) & 3}});
    }
    return inputs;
}
