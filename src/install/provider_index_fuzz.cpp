// Feeds arbitrary text to the index validation, as a hostile index server
// could, for both kinds of root and against a previously verified index.
#include <cstddef>
#include <cstdint>
#include <string>

#include "install/provider_index.h"
#include "install/trust_roots.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static trust_root builtin = trust_root_builtin();
    static trust_root enterprise = [] {
        trust_root root = trust_root_builtin();
        root.label = "acme";
        root.namespaces = {"Acme"};
        root.min_serial = 0;
        return root;
    }();
    const char *text = (const char *)data;
    provider_index first, second;
    std::string error;
    index_reverifying = size % 2;
    if (index_parse_validate(&enterprise, nullptr, nullptr, 0, text, size, 0, &first, &error) == 0)
        index_parse_validate(&enterprise, &first, text, size, text, size, 0, &second, &error);
    index_parse_validate(&builtin, nullptr, nullptr, 0, text, size, 1, &second, &error);
    index_reverifying = 0;
    return 0;
}
