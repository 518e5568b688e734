/*
 * Locates provider folders in the source tree and reads each at most once per template extension.
 * fixture_provider uses a fixed 1.0.0 folder and builtin_provider picks the highest version
 * number; both end in read_once, whose cache owns the records.
 */
#include "check/fixture_providers.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "base/digest.h"
#include "base/files.h"
#include "provider/provider.h"

// Records stay for the whole process: checked projects borrow from them.
static provider *read_once(const std::string &folder, const std::string &source, const std::string &version,
                           const char *ext) {
    static std::map<std::string, std::unique_ptr<provider>> cache;
    // source and version are left out of the key because both callers already build them into the
    // folder.
    std::string key = folder + "\n" + ext;
    auto found = cache.find(key);
    if (found != cache.end()) return found->second.get();
    auto p = std::make_unique<provider>();
    std::string saved = template_ext;
    // provider_read takes no extension argument, so the global is switched for this one call and
    // put back straight after.
    template_ext = ext;
    int rc = provider_read(folder, source, version, p.get());
    template_ext = saved;
    provider *result = rc == 0 ? p.get() : nullptr;
    // A failed read is stored as null too, so it is not tried again.
    cache.emplace(key, rc == 0 ? std::move(p) : nullptr);
    return result;
}

provider *fixture_provider(const std::string &name, const char *ext) {
    return read_once(std::string(QB_SOURCE_DIR) + "/tests/providers/Fixture/" + name + "/1.0.0", "Fixture/" + name,
                     "1.0.0", ext);
}

provider *builtin_provider(const std::string &source) {
    std::string folder = std::string(QB_SOURCE_DIR) + "/providers/" + source;
    std::optional<std::vector<std::string>> versions = list_dir_sorted(folder);
    if (!versions || versions->empty()) return nullptr;
    const std::string *newest = nullptr;
    // Versions compare number by number, so 1.10.0 beats 1.9.0, which sorting by text would
    // reverse.
    int best[3] = {-1, -1, -1};
    for (const std::string &v : *versions) {
        int parts[3];
        if (version_parse(v.c_str(), parts) != 0) continue;
        if (std::lexicographical_compare(best, best + 3, parts, parts + 3)) {
            std::copy(parts, parts + 3, best);
            newest = &v;
        }
    }
    if (!newest) return nullptr;
    return read_once(folder + "/" + *newest, source, *newest, "c");
}
