/*
 * Reads the dynamic section of 64-bit ELF files straight from disk and opens a library's
 * dependencies with dlopen, deepest first. A DependencyOpener made for one call locates the
 * library's file, gets its needed names and run path from elfDependencies, and goes down into each
 * name before opening it. Unreadable or malformed files give an empty or shorter result, and
 * failed opens are passed over, so the walk reports nothing to its caller.
 */
#include "platform/LibraryDependencies.hpp"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string_view>

namespace platform {

namespace {

#if defined(__x86_64__)
constexpr Elf64_Half kMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr Elf64_Half kMachine = EM_AARCH64;
#else
#error "no ELF machine for this processor"
#endif

// Files above this size are not read for their names (the headers and the
// dynamic section sit well inside it in any library).
constexpr off_t kMaxDynamicBytes = 1 << 20;

// Owns the descriptor. After a failed open it is -1 and both reads return false, so callers need
// to check only the reads.
class ELFFile {
public:
    explicit ELFFile(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~ELFFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    ELFFile(const ELFFile&) = delete;
    ELFFile& operator=(const ELFFile&) = delete;

    template <class T>
    bool read(std::uint64_t offset, T& value) const {
        // off_t is signed: an offset above INT64_MAX would turn negative. A short read at the
        // file's end counts as a failure.
        return fd_ >= 0 && offset <= std::uint64_t(INT64_MAX) &&
               ::pread(fd_, &value, sizeof value, off_t(offset)) == ssize_t(sizeof value);
    }
    bool read(std::uint64_t offset, std::size_t size, std::string& bytes) const {
        // The string takes its full size before anything is read, so the caller must bound `size`
        // first.
        bytes.resize(size);
        return fd_ >= 0 && offset <= std::uint64_t(INT64_MAX) &&
               ::pread(fd_, bytes.data(), size, off_t(offset)) == ssize_t(size);
    }

private:
    int fd_;
};

// A bare name gives "."; "/libx.so" gives an empty text, to which find adds the slash again.
std::string directoryOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// With the origin "/opt/app", "$ORIGIN/lib::/usr/$LIB" gives "/opt/app/lib" alone: empty entries
// and those with a "$" left over are dropped.
std::vector<std::string> splitPaths(std::string_view list, const std::string& origin) {
    std::vector<std::string> paths;
    while (!list.empty()) {
        const auto colon = list.find(':');
        std::string entry(list.substr(0, colon));
        list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
        for (std::string_view token : {"${ORIGIN}", "$ORIGIN"}) {
            for (auto at = entry.find(token); at != std::string::npos; at = entry.find(token))
                entry.replace(at, token.size(), origin);
        }
        // Other tokens ($LIB, $PLATFORM) are the loader's to expand.
        if (!entry.empty() && entry.find('$') == std::string::npos) paths.push_back(entry);
    }
    return paths;
}

// RTLD_NOLOAD loads nothing, but a handle it returns counts as one more reference, which dlclose
// gives back.
bool isLoaded(const std::string& name) {
    void* handle = ::dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (handle) ::dlclose(handle);
    return handle != nullptr;
}

// The folders the loader has found this process's libraries in.
std::vector<std::string> loadedFolders() {
    std::vector<std::string> folders;
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            auto& list = *static_cast<std::vector<std::string>*>(data);
            // The main program is listed with an empty name; only absolute paths tell a folder.
            if (info->dlpi_name && info->dlpi_name[0] == '/') {
                std::string folder = directoryOf(info->dlpi_name);
                if (std::ranges::find(list, folder) == list.end())
                    list.push_back(std::move(folder));
            }
            // Zero lets the iteration go on to the next object.
            return 0;
        },
        &folders);
    return folders;
}

// Its state lasts for one walk. `seen_` holds the names already taken up, and the system folders
// are gathered once, at the first search for a bare name.
class DependencyOpener {
public:
    void open(const std::string& library) {
        const auto found = find(library, {});
        if (!found) return;
        seen_.insert(library);
        openNeeded(found->path);
    }

private:
    struct Found {
        std::string path;
        bool byParent = false;  // in a folder of the library that needs it
    };

    // The file the loader would take for `name`: a path as it stands, else
    // the first of the searched folders holding it.
    std::optional<Found> find(const std::string& name,
                              const std::vector<std::string>& parentPaths) {
        // Not checked here: a path that cannot be read simply shows no dependencies later.
        if (name.find('/') != std::string::npos) return Found{name};
        if (!systemPaths_) {
            systemPaths_.emplace();
            if (const char* env = std::getenv("LD_LIBRARY_PATH"))
                *systemPaths_ = splitPaths(env, ".");
            for (auto& folder : loadedFolders()) systemPaths_->push_back(std::move(folder));
        }
        // The needing library's run path comes first, then LD_LIBRARY_PATH, then the folders of
        // loaded libraries. The pointer comparison below tells which list held the file.
        const std::vector<std::string>* const searched[] = {&parentPaths, &*systemPaths_};
        for (const auto* paths : searched) {
            for (const auto& folder : *paths) {
                std::string candidate = folder + "/" + name;
                if (::access(candidate.c_str(), R_OK) == 0)
                    return Found{std::move(candidate), paths == &parentPaths};
            }
        }
        return std::nullopt;
    }

    // Opens a name only after all it needs. If A needs B and C, and B needs C, then C is opened
    // first and B after it; A's own entry for C is then skipped.
    void openNeeded(const std::string& path) {
        const ELFDependencies dependencies = elfDependencies(path);
        for (const std::string& name : dependencies.needed) {
            // The name is marked before the descent, which ends cycles between libraries.
            if (!seen_.insert(name).second || isLoaded(name)) continue;
            const auto found = find(name, dependencies.searchPaths);
            if (found) openNeeded(found->path);
            // Kept open: the library about to be opened holds it anyway. The
            // loader searches the caller's run path, not the library's: what
            // the library's own run path finds is opened by its path.
            const std::string& opened = found && found->byParent ? found->path : name;
            // A name not found above is still tried, as the loader may know other places. Calling
            // dlerror clears the message, so that it does not turn up at a later, unrelated check.
            if (!::dlopen(opened.c_str(), RTLD_NOW | RTLD_LOCAL)) (void)::dlerror();
        }
    }

    std::set<std::string> seen_;
    std::optional<std::vector<std::string>> systemPaths_;
};

}  // namespace

ELFDependencies elfDependencies(const std::string& path) {
    ELFDependencies result;
    const ELFFile file(path);
    Elf64_Ehdr header{};
    // Besides the file type, this fixes the entry size, so the table can be read as Elf64_Phdr,
    // and bounds the number of segments.
    if (!file.read(0, header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB ||
        header.e_machine != kMachine || header.e_phentsize != sizeof(Elf64_Phdr) ||
        header.e_phnum > 512)
        return result;
    std::optional<Elf64_Phdr> dynamic;
    std::vector<Elf64_Phdr> loads;
    for (unsigned i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr segment{};
        if (!file.read(header.e_phoff + std::uint64_t(i) * sizeof segment, segment)) return result;
        if (segment.p_type == PT_DYNAMIC) dynamic = segment;
        if (segment.p_type == PT_LOAD) loads.push_back(segment);
    }
    if (!dynamic || dynamic->p_filesz > std::uint64_t(kMaxDynamicBytes)) return result;
    // The string table is named by its address: its place in the file is
    // that of the segment holding it.
    std::vector<std::uint64_t> needed;
    std::optional<std::uint64_t> runpath, rpath, strtab;
    std::uint64_t strsz = 0;
    // Only whole entries are read; DT_NULL or a failed read ends the list early.
    for (std::uint64_t at = 0; at + sizeof(Elf64_Dyn) <= dynamic->p_filesz;
         at += sizeof(Elf64_Dyn)) {
        Elf64_Dyn entry{};
        if (!file.read(dynamic->p_offset + at, entry) || entry.d_tag == DT_NULL) break;
        switch (entry.d_tag) {
            case DT_NEEDED:
                // Only the offset is kept, since the string table's entry may come later in the
                // section.
                needed.push_back(entry.d_un.d_val);
                break;
            case DT_RUNPATH:
                runpath = entry.d_un.d_val;
                break;
            case DT_RPATH:
                rpath = entry.d_un.d_val;
                break;
            case DT_STRTAB:
                strtab = entry.d_un.d_ptr;
                break;
            case DT_STRSZ:
                strsz = entry.d_un.d_val;
                break;
            default:
                break;
        }
    }
    if (!strtab || strsz == 0 || strsz > std::uint64_t(kMaxDynamicBytes)) return result;
    std::optional<std::uint64_t> strtabOffset;
    for (const Elf64_Phdr& load : loads) {
        // For a segment at address 0x2000 and file offset 0x1000, a table at 0x2200 lies at 0x1200
        // in the file. The whole table must lie within the segment's file bytes; comparing
        // differences keeps large values from wrapping round.
        if (*strtab >= load.p_vaddr && *strtab - load.p_vaddr < load.p_filesz &&
            strsz <= load.p_filesz - (*strtab - load.p_vaddr))
            strtabOffset = load.p_offset + (*strtab - load.p_vaddr);
    }
    std::string strings;
    if (!strtabOffset || !file.read(*strtabOffset, std::size_t(strsz), strings)) return result;
    // Gives a name only if it starts inside the table, is not empty and has its terminating zero
    // there.
    const auto name = [&](std::uint64_t offset) -> std::optional<std::string> {
        if (offset >= strings.size()) return std::nullopt;
        const auto end = strings.find('\0', std::size_t(offset));
        if (end == std::string::npos || end == offset) return std::nullopt;
        return strings.substr(std::size_t(offset), end - std::size_t(offset));
    };
    for (std::uint64_t offset : needed)
        if (auto text = name(offset)) result.needed.push_back(std::move(*text));
    // DT_RPATH counts only when there is no DT_RUNPATH. The origin is the folder of `path` as
    // given, with symbolic links not resolved.
    if (const auto list = runpath ? runpath : rpath)
        if (auto text = name(*list)) result.searchPaths = splitPaths(*text, directoryOf(path));
    return result;
}

void openDependenciesFirst(const std::string& library) {
    DependencyOpener().open(library);
}

}  // namespace platform
