/*
 * Turns a name into the spelling found on disk by walking it from left to right and matching one
 * component at a time. Each folder is searched under the spelling already settled for the folders
 * before it. A component without a match is kept as given, so the same walk also serves names
 * about to be created.
 */
#include "platform/dosname.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

namespace platform {

namespace {

bool Exists(const std::string &path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// The entry of folder dir (with its trailing '/', or empty for the current
// folder) whose name equals part ignoring case; exact matches win.
std::string MatchInFolder(const std::string &dir, const std::string &part) {
    if (part.empty() || part == "." || part == "..") return part;
    if (Exists(dir + part)) return part;
    DIR *d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return part;
    std::string found = part;
    while (struct dirent *e = ::readdir(d)) {
        // When several entries differ only in case, the first one readdir delivers is taken.
        if (::strcasecmp(e->d_name, part.c_str()) == 0) {
            found = e->d_name;
            break;
        }
    }
    ::closedir(d);
    return found;
}

} // namespace

std::string ResolveExisting(const std::string &name) {
    if (name.empty() || Exists(name)) return name;
    std::string result;
    size_t start = 0;
    if (name[0] == '/') {
        result = "/";
        start = 1;
    }
    // With src/a.pas on disk, SRC/A.PAS grows as src, src/, src/a.pas. After a trailing slash
    // start equals the size, and the empty last part adds nothing.
    while (start <= name.size()) {
        size_t slash = name.find('/', start);
        std::string part =
            name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        result += MatchInFolder(result, part);
        if (slash == std::string::npos) break;
        result += '/';
        start = slash + 1;
    }
    return result;
}

std::string ResolveForCreate(const std::string &name) {
    return ResolveExisting(name);
}

} // namespace platform
