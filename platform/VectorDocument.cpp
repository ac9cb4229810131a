/*
 * Turns a vector or page document into a PDF, with the converter picked by the file extension. Two
 * converters draw inside this process: they load the source, open a cairo PDF surface on the
 * destination, draw and let finish() close the file and report its state. The third starts a gs
 * process with its own environment, temporary folder and limits, and polls until it ends or its
 * time is up. Failures come back as text, and a failed run can leave a partial destination behind.
 */
#include "platform/VectorDocument.hpp"

#include <cairo-pdf.h>
#include <cairo.h>
#include <fcntl.h>
#include <librsvg/rsvg.h>
#include <poppler.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/LoadedLibrary.hpp"

namespace platform::VectorDocument {

namespace fs = std::filesystem;

namespace {

struct SurfaceDeleter {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextDeleter {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;
using Context = std::unique_ptr<cairo_t, ContextDeleter>;

// Takes ownership: the GError is freed here, so the caller's pointer must not be used afterwards.
// A null error still gives a text.
std::string takeError(GError* error) {
    std::string text = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    return text;
}

std::expected<void, std::string> finish(Surface& surface, Context& context) {
    // The context holds a reference to the surface, so it goes first. Finishing writes the rest of
    // the PDF, and an error met while drawing stays in the surface's status, so one look after the
    // finish catches both.
    context.reset();
    cairo_surface_finish(surface.get());
    const cairo_status_t status = cairo_surface_status(surface.get());
    if (status != CAIRO_STATUS_SUCCESS)
        return std::unexpected(std::string(cairo_status_to_string(status)));
    return {};
}

// The PDF reader's functions, from its library opened on the first PDF made
// (QM_POPPLER_GLIB_LIBRARY: its soname, from the build); null when missing.
struct Poppler {
    const LoadedLibrary library{QM_POPPLER_GLIB_LIBRARY};
    QM_LIBRARY_FUNCTION(library, open, poppler_document_new_from_file);
    QM_LIBRARY_FUNCTION(library, pageCount, poppler_document_get_n_pages);
    QM_LIBRARY_FUNCTION(library, page, poppler_document_get_page);
    QM_LIBRARY_FUNCTION(library, size, poppler_page_get_size);
    QM_LIBRARY_FUNCTION(library, render, poppler_page_render_for_printing);

    // The static is built once, on the first call, also when several threads arrive together; a
    // library that failed to load is not tried again. One absent function makes the whole set
    // count as missing, so callers need not check the pointers.
    static const Poppler* shared() {
        static const Poppler poppler;
        const bool complete =
            poppler.open && poppler.pageCount && poppler.page && poppler.size && poppler.render;
        return complete ? &poppler : nullptr;
    }
};

std::expected<void, std::string> pagesToPDF(const fs::path& source, const fs::path& destination) {
    const Poppler* poppler = Poppler::shared();
    if (!poppler) return std::unexpected(std::string("the PDF reader library cannot be loaded"));
    GError* error = nullptr;
    gchar* uri = g_filename_to_uri(fs::absolute(source).c_str(), nullptr, &error);
    if (!uri) return std::unexpected(takeError(error));
    PopplerDocument* document = poppler->open(uri, nullptr, &error);
    g_free(uri);
    if (!document) return std::unexpected(takeError(error));
    std::unique_ptr<PopplerDocument, void (*)(gpointer)> owned(document, g_object_unref);
    const int count = poppler->pageCount(document);
    if (count < 1) return std::unexpected(std::string("the document has no pages"));
    PopplerPage* first = poppler->page(document, 0);
    if (!first) return std::unexpected(std::string("the first page cannot be read"));
    double firstWidth = 0, firstHeight = 0;
    poppler->size(first, &firstWidth, &firstHeight);
    g_object_unref(first);
    if (firstWidth < 1 || firstHeight < 1)
        return std::unexpected(std::string("the first page is empty"));
    // A surface needs a size at creation, so the first page gives it. It is declared before the
    // context so that the context is destroyed first.
    Surface surface(cairo_pdf_surface_create(destination.c_str(), firstWidth, firstHeight));
    Context context(cairo_create(surface.get()));
    for (int i = 0; i < count; ++i) {
        PopplerPage* page = poppler->page(document, i);
        if (!page) continue;
        double width = 0, height = 0;
        poppler->size(page, &width, &height);
        // A page without a usable size borrows the first page's, which was checked above.
        if (width < 1 || height < 1) {
            width = firstWidth;
            height = firstHeight;
        }
        // A new size must be set before anything is drawn on the current page, hence the place
        // between the last cairo_show_page() and render().
        cairo_pdf_surface_set_size(surface.get(), width, height);
        poppler->render(page, context.get());
        cairo_show_page(context.get());
        g_object_unref(page);
    }
    return finish(surface, context);
}

std::expected<void, std::string> svgToPDF(const fs::path& source, const fs::path& destination) {
    GError* error = nullptr;
    RsvgHandle* handle = rsvg_handle_new_from_file(source.c_str(), &error);
    if (!handle) return std::unexpected(takeError(error));
    std::unique_ptr<RsvgHandle, void (*)(gpointer)> owned(handle, g_object_unref);
    gdouble width = 0, height = 0;
    // Fails for a drawing whose size cannot be told in pixels, such as a width in percent. Pixels
    // become PDF points one to one: 200 by 100 pixels make a page of 200 by 100 points.
    if (!rsvg_handle_get_intrinsic_size_in_pixels(handle, &width, &height) || width < 1 ||
        height < 1)
        return std::unexpected(std::string("the drawing has no size"));
    Surface surface(cairo_pdf_surface_create(destination.c_str(), width, height));
    Context context(cairo_create(surface.get()));
    const RsvgRectangle viewport{0, 0, width, height};
    if (!rsvg_handle_render_document(handle, context.get(), &viewport, &error))
        return std::unexpected(takeError(error));
    cairo_show_page(context.get());
    return finish(surface, context);
}

// Ghostscript with the untrusted file read only as input: an absolute path
// after -f, so that no name can read as an option; its output goes to a
// private file the caller renames.
std::expected<void, std::string> postscriptToPDF(const fs::path& source,
                                                 const fs::path& destination) {
    const std::string input = fs::absolute(source).lexically_normal().string();
    const std::string output = "-sOutputFile=" + destination.string();
    std::vector<std::string> arguments{"gs",      "-dSAFER",   "-dBATCH",           "-dNOPAUSE",
                                       "-dQUIET", "-dEPSCrop", "-sDEVICE=pdfwrite", output,
                                       "-f",      input};
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Found before the fork: the child only calls what is safe there.
    std::string program;
    const char* path = std::getenv("PATH");
    std::string_view dirs = path ? path : "/usr/bin:/bin";
    // With PATH "/opt/bin:/usr/bin" this tries /opt/bin/gs, then /usr/bin/gs, and stops at the
    // first one that may be executed. The last entry has no colon, which empties `dirs` and ends
    // the loop.
    while (program.empty() && !dirs.empty()) {
        const auto colon = dirs.find(':');
        const std::string candidate = std::string(dirs.substr(0, colon)) + "/gs";
        if (::access(candidate.c_str(), X_OK) == 0) program = candidate;
        dirs = colon == std::string_view::npos ? std::string_view{} : dirs.substr(colon + 1);
    }
    if (program.empty()) return std::unexpected(std::string("Ghostscript is not installed"));
    // Ghostscript lets even a -dSAFER file delete and write in its temporary
    // folder: give it a private one, removed afterwards.
    std::string scratch = (fs::temp_directory_path() / "qm-gs-XXXXXX").string();
    // mkdtemp() replaces the X characters in place, so `scratch` holds the real name afterwards.
    if (!::mkdtemp(scratch.data())) return std::unexpected(std::string(std::strerror(errno)));
    // Removes the folder on every return below. The error_code overload keeps a failed removal
    // from throwing out of the destructor.
    struct RemoveScratch {
        std::string path;
        ~RemoveScratch() {
            std::error_code error;
            fs::remove_all(path, error);
        }
    } removeScratch{scratch};
    std::vector<std::string> environment;
    // Variables that could name another temporary folder are dropped before the private one is
    // added.
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        if (!text.starts_with("TMPDIR=") && !text.starts_with("TEMP=") && !text.starts_with("TMP="))
            environment.emplace_back(text);
    }
    environment.push_back("TMPDIR=" + scratch);
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    const pid_t child = ::fork();
    if (child < 0) return std::unexpected(std::string(std::strerror(errno)));
    // Another thread may have held the allocator's lock at the fork, so the child allocates
    // nothing itself and uses the strings built above.
    if (child == 0) {
        // Soft and hard limit are equal, so gs cannot raise it again without privileges, and it
        // survives the exec. 1L << 30 is 1 GiB of address space.
        const rlimit memory{static_cast<rlim_t>(ghostscriptMemoryLimit),
                            static_cast<rlim_t>(ghostscriptMemoryLimit)};
        ::setrlimit(RLIMIT_AS, &memory);
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(ghostscriptTimeLimit);
    int status = 0;
    while (true) {
        // WNOHANG gives 0 while the child runs, so the loop can look at the deadline between
        // polls.
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child) break;
        if (done < 0 && errno != EINTR) return std::unexpected(std::string(std::strerror(errno)));
        // After the kill a blocking waitpid() collects the child, so that no zombie stays.
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return std::unexpected(std::string("Ghostscript took too long"));
        }
        const timespec pause{0, 20'000'000};
        ::nanosleep(&pause, nullptr);
    }
    if (!WIFEXITED(status)) return std::unexpected(std::string("Ghostscript was stopped"));
    // The child's own _exit(127) after a failed execve() ends up here.
    if (WEXITSTATUS(status) == 127)
        return std::unexpected(std::string("Ghostscript is not installed"));
    if (WEXITSTATUS(status) != 0)
        return std::unexpected("Ghostscript failed with status " +
                               std::to_string(WEXITSTATUS(status)));
    return {};
}

}  // namespace

std::expected<void, std::string> writePDF(const fs::path& source, const fs::path& destination,
                                          const std::string& extension) {
    // The comparison is exact, so "PDF" ends in the error below. An .ai file goes to the PDF
    // reader and opens when it holds PDF data.
    if (extension == "pdf" || extension == "ai") return pagesToPDF(source, destination);
    if (extension == "eps" || extension == "ps") return postscriptToPDF(source, destination);
    if (extension == "svg") return svgToPDF(source, destination);
    return std::unexpected("no vector reader for ." + extension);
}

}  // namespace platform::VectorDocument
