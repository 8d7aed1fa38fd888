#include "db.h"

namespace store {

void Db::rollback() noexcept {
    try {
        query("ROLLBACK");
    } catch (const StoreError&) {
        // Nothing to undo, or the connection is gone: either way nothing was kept.
    }
}

namespace {
int (*stop_check)() = nullptr;
bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }
}  // namespace

void set_stop_check(int (*stop)()) { stop_check = stop; }
bool stop_requested() { return stop_check && stop_check() != 0; }

std::unique_ptr<Db> open_db(const std::string& url, bool create, bool read_only) {
    if (starts_with(url, "postgresql://") || starts_with(url, "postgres://"))
        return open_postgresql(url, read_only);
    const std::string path = starts_with(url, "sqlite:") ? url.substr(7) : url;
    if (path.empty()) throw StoreError("no store named: the database URL is empty");
    return open_sqlite(path, create && !read_only, read_only);
}

std::string display_url(const std::string& url) {
    // postgresql://user:secret@host/db -> postgresql://user:***@host/db
    const auto scheme = url.find("://");
    const auto at = url.find('@');
    if (scheme == std::string::npos || at == std::string::npos || at < scheme) return url;
    const auto colon = url.find(':', scheme + 3);
    if (colon == std::string::npos || colon > at) return url;
    return url.substr(0, colon + 1) + "***" + url.substr(at);
}

}  // namespace store
