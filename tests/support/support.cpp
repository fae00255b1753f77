/*
 * Makes the tests' TIFF inputs and measures what a PDF shows against libtiff's decode of the same
 * file. A page description becomes a TIFF through libtiff. PDFs are looked at through command-line
 * programs, whose image files are read back into rasters, while libtiff fills rasters of the same
 * shape straight from the TIFF, so that one pixel comparison can serve both. The image readers
 * share a caller's folder: file names carry the page order, and files are removed once read so
 * that a later call there does not pick them up. The rest builds small ICC profiles byte by byte
 * and switches locales for a while.
 */
#include "support.h"

#ifndef _WIN32
#include <sys/wait.h>
#endif
#include <tiffio.h>

#include <algorithm>
#include <array>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace testing_support {

// Makes a new folder with a name no other folder has, so tests running at the same time do not
// meet in one place. Throws if it cannot.
TempDir::TempDir() {
#ifdef _WIN32
    std::random_device seed;
    // create_directory returns false when the name is already there, so a taken name costs one
    // attempt and the next random one is tried. An empty path_ after the loop means no attempt
    // succeeded.
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
        const fs::path candidate = fs::temp_directory_path() / ("pagevane-test-" + std::to_string(seed()));
        if (fs::create_directory(candidate)) path_ = candidate;
    }
    if (path_.empty()) throw std::runtime_error("cannot make a temporary folder");
#else
    // mkdtemp writes the final name over the X's, so it needs a buffer it can change; the string
    // is the folder's path only after the call.
    std::string pattern = (fs::temp_directory_path() / "pagevane-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
#endif
}

// Gives the owner's permissions back first, as a test may have taken them from the folder and its
// entries could then not be removed. The error_code overloads keep a failed removal from throwing
// out of the destructor.
TempDir::~TempDir() {
    std::error_code ec;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

// Bits are rounded up to whole bytes: 10 pixels of 1 bit and 1 sample take (10 + 7) / 8 = 2 bytes.
// With separate planes (planar 2) a row holds one sample a pixel, whatever the sample count.
std::size_t PageSpec::rowBytes() const {
    const std::size_t perPlane = planar == 2 ? 1 : samples;
    return (static_cast<std::size_t>(width) * bits * perPlane + 7) / 8;
}

namespace {

// libtiff's wide-character open on Windows, for any name.
TIFF* openTiff(const fs::path& path, const char* mode) {
#ifdef _WIN32
    return TIFFOpenW(path.c_str(), mode);
#else
    return TIFFOpen(path.c_str(), mode);
#endif
}

// Cuts the page's rows into tiles. Tiles are a multiple of 16 pixels wide,
// so each starts on a byte of the row whatever the sample depth.
void writeTiles(TIFF* tif, const PageSpec& p) {
    // Separate planes make each tile carry a single sample a pixel, and the page's tiles are then
    // written once for each plane.
    const std::size_t pixelBits = std::size_t{p.bits} * (p.planar == 2 ? 1u : p.samples);
    const std::size_t tileRowBytes = (p.tileSize * pixelBits + 7) / 8;
    const std::size_t rowBytes = p.rowBytes();
    const std::uint16_t planes = p.planar == 2 ? p.samples : 1;
    std::vector<std::uint8_t> tile(tileRowBytes * p.tileSize);
    for (std::uint16_t s = 0; s < planes; ++s)
        for (std::uint32_t ty = 0; ty < p.height; ty += p.tileSize)
            for (std::uint32_t tx = 0; tx < p.width; tx += p.tileSize) {
                // The buffer is used again for each tile, so without this an edge tile would carry
                // the previous tile's pixels beyond the page's last column or row.
                std::fill(tile.begin(), tile.end(), 0);
                // Counts only columns inside the page: 40 wide with tiles of 16, the tile at tx =
                // 32 copies 8 columns and leaves the other 8 zero.
                const std::size_t cols = std::min(p.width, tx + p.tileSize) - tx;
                const std::size_t first = tx * pixelBits / 8;
                // The page's rows lie plane after plane, so row y of plane s is row s * height + y
                // of the data.
                for (std::uint32_t y = ty; y < std::min(p.height, ty + p.tileSize); ++y)
                    std::copy_n(p.data.begin() + static_cast<std::ptrdiff_t>((std::size_t{s} * p.height + y) * rowBytes + first),
                                (cols * pixelBits + 7) / 8, tile.begin() + static_cast<std::ptrdiff_t>((y - ty) * tileRowBytes));
                if (TIFFWriteTile(tif, tile.data(), tx, ty, 0, s) < 0) throw std::runtime_error("TIFFWriteTile");
            }
}

}  // namespace

// Writes one directory for each page, in order. The page's data must hold rowBytes() bytes for
// each row, and for separate planes all rows of the first plane before those of the next. Throws
// when libtiff refuses the file, a row, a tile or a directory.
void writeTiff(const fs::path& path, const std::vector<PageSpec>& pages) {
    TIFF* tif = openTiff(path, "w");
    if (!tif) throw std::runtime_error("cannot write " + path.string());
    for (const PageSpec& p : pages) {
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, p.width);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, p.height);
        // This tag and the photometric one can be left out on purpose, which lets a test make a
        // file that does not state them.
        if (p.writeBitsPerSample) TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, p.bits);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, p.samples);
        if (p.writePhotometric) TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, p.photometric);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, p.compression);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, p.planar);
        if (p.fillOrder != 1) TIFFSetField(tif, TIFFTAG_FILLORDER, p.fillOrder);
        if (p.group3Options) TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, p.group3Options);
        TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, p.sampleFormat);
        if (p.tileSize) {
            TIFFSetField(tif, TIFFTAG_TILEWIDTH, p.tileSize);
            TIFFSetField(tif, TIFFTAG_TILELENGTH, p.tileSize);
        } else {
            // A rowsPerStrip of 0 puts the whole page in one strip. The floor of 1 keeps a page of
            // height 0 from asking for strips of no rows.
            TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, p.rowsPerStrip ? p.rowsPerStrip : std::max<std::uint32_t>(p.height, 1));
        }
        if (p.xResolution) TIFFSetField(tif, TIFFTAG_XRESOLUTION, *p.xResolution);
        if (p.yResolution) TIFFSetField(tif, TIFFTAG_YRESOLUTION, *p.yResolution);
        if (p.resolutionUnit) TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, *p.resolutionUnit);
        if (!p.extraSamples.empty())
            TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, static_cast<std::uint16_t>(p.extraSamples.size()),
                         p.extraSamples.data());
        if (!p.colormap.empty()) {
            // The colormap is three runs of 2^bits entries, red, then green, then blue: for 4 bits
            // they start at 0, 16 and 32.
            const std::size_t n = std::size_t{1} << p.bits;
            TIFFSetField(tif, TIFFTAG_COLORMAP, p.colormap.data(), p.colormap.data() + n, p.colormap.data() + 2 * n);
        }
        if (p.predictor != 1) TIFFSetField(tif, TIFFTAG_PREDICTOR, p.predictor);
        if (!p.iccProfile.empty())
            TIFFSetField(tif, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(p.iccProfile.size()), p.iccProfile.data());
        if (!p.whitePoint.empty()) TIFFSetField(tif, TIFFTAG_WHITEPOINT, p.whitePoint.data());
        // A value set by the test wins. Otherwise the pages of a file with several are marked as
        // pages, and a lone page gets no such tag.
        if (p.subfileType)
            TIFFSetField(tif, TIFFTAG_SUBFILETYPE, *p.subfileType);
        else if (pages.size() > 1)
            TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        const std::size_t rowBytes = p.rowBytes();
        const std::uint16_t planes = p.planar == 2 ? p.samples : 1;
        if (p.tileSize) {
            writeTiles(tif, p);
            if (!TIFFWriteDirectory(tif)) throw std::runtime_error("TIFFWriteDirectory");
            // The tiles are written and the directory closed, so the scanline path below must not
            // run for this page.
            continue;
        }
        // libtiff takes a pointer it may write through, as when it swaps bytes in place, so each
        // row goes through a copy and the const page stays as it was.
        std::vector<std::uint8_t> row(rowBytes);
        for (std::uint16_t s = 0; s < planes; ++s) {
            for (std::uint32_t y = 0; y < p.height; ++y) {
                const std::size_t at = (static_cast<std::size_t>(s) * p.height + y) * rowBytes;
                std::copy_n(p.data.begin() + static_cast<std::ptrdiff_t>(at), rowBytes, row.begin());
                if (TIFFWriteScanline(tif, row.data(), y, s) < 0) throw std::runtime_error("TIFFWriteScanline");
            }
        }
        // Finishes this page's directory; the tags set on the next turn of the loop start a new
        // one.
        if (!TIFFWriteDirectory(tif)) throw std::runtime_error("TIFFWriteDirectory");
    }
    TIFFClose(tif);
}

// Fills a page with four horizontal bands, each a different kind of data for a compressor: short
// runs, a ramp, random bytes, and long runs broken by random ones. Uncompressed or not, the bytes
// come from the page's shape alone, so two calls with the same arguments give equal pages.
PageSpec patternPage(std::uint32_t width, std::uint32_t height, std::uint16_t bits, std::uint16_t samples,
                     std::uint16_t photometric, std::uint16_t compression, std::uint16_t planar) {
    PageSpec p;
    p.planar = planar;
    p.width = width;
    p.height = height;
    p.bits = bits;
    p.samples = samples;
    p.photometric = photometric;
    p.compression = compression;
    // The generator's sequence is fixed by the C++ standard, so a seed made from the page's shape
    // repeats on every platform.
    std::mt19937 random(width * 7919u + height * 31u + bits);
    const std::size_t rowBytes = p.rowBytes();
    const std::uint32_t rows = height * (p.planar == 2 ? samples : 1u);
    p.data.resize(rowBytes * rows);
    for (std::uint32_t y = 0; y < rows; ++y) {
        std::uint8_t* row = p.data.data() + y * rowBytes;
        for (std::size_t x = 0; x < rowBytes; ++x) {
            // The remainder starts the bands anew in each separate plane. At height 24, rows 0 to
            // 5 are band 0, 6 to 11 band 1, 12 to 17 band 2 and 18 to 23 band 3.
            const std::uint32_t band = (y % std::max<std::uint32_t>(height, 1)) * 4 / std::max<std::uint32_t>(height, 1);
            std::uint8_t v = 0;
            if (band == 0) v = (x / 5) % 2 ? 0xFF : 0x00;            // runs
            else if (band == 1) v = static_cast<std::uint8_t>(x * 255 / std::max<std::size_t>(rowBytes, 1));
            else if (band == 2) v = static_cast<std::uint8_t>(random());  // literals
            else v = (x % 97 < 60) ? 0xA5 : static_cast<std::uint8_t>(random() & 0xF0);
            row[x] = v;
        }
    }
    if (photometric == PHOTOMETRIC_PALETTE) {
        const std::size_t n = std::size_t{1} << bits;
        p.colormap.resize(3 * n);
        // Red rises, green falls and blue jumps about, so a swapped channel or a wrong index
        // shows. For 4 bits, entry 3 is 13107, 52428 and, from 3 * 7 % 16 = 5, 21845. The divisor
        // n - 1 needs at least 1 bit.
        for (std::size_t j = 0; j < n; ++j) {
            p.colormap[j] = static_cast<std::uint16_t>((j * 65535) / (n - 1));
            p.colormap[n + j] = static_cast<std::uint16_t>(((n - 1 - j) * 65535) / (n - 1));
            p.colormap[2 * n + j] = static_cast<std::uint16_t>((j * 7 % n) * 65535 / (n - 1));
        }
    }
    return p;
}

// Reads the bytes as they are, with no newline translation. A file that cannot be opened reads as
// an empty string, not as an error.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces the content of an existing file in place, without giving the name to a new file.
void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// Makes one shell word. Inside single quotes only the quote itself is special, so it closes the
// quotes, adds an escaped one and opens them again: a'b becomes 'a'\''b'.
std::string quote(const fs::path& path) {
    std::string q = "'";
    for (const char c : path.string()) {
        if (c == '\'') q += "'\\''";
        else q += c;
    }
    return q + "'";
}

// Runs the command through the shell and collects all it prints, with errors mixed into the output
// in the order they arrive. If the pipe cannot be opened, the result comes back as it was
// constructed.
CommandResult runCommand(const std::string& command) {
    CommandResult result;
#ifdef _WIN32
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(_popen((command + " 2>&1").c_str(), "r"), _pclose);
#else
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen((command + " 2>&1").c_str(), "r"), pclose);
#endif
    if (!pipe) return result;
    std::array<char, 4096> buffer{};
    std::size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0) result.output.append(buffer.data(), n);
#ifdef _WIN32
    // The exit status comes only from closing the pipe by hand; release() keeps the unique_ptr
    // from closing it a second time.
    result.status = _pclose(pipe.release());
#else
    const int status = pclose(pipe.release());
    // A program ended by a signal has no exit code and is given -1, so it cannot pass for a
    // success.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
    return result;
}

// Empty means qpdf exited with 0. Its warnings also give a nonzero status, so a file that qpdf
// merely warns about is reported too.
std::string qpdfProblems(const fs::path& pdf) {
    const CommandResult r = runCommand("qpdf --check " + quote(pdf));
    return r.status == 0 ? std::string() : r.output;
}

std::string filteredStream(const fs::path& pdf, std::uint32_t object) {
    const CommandResult r = runCommand("qpdf --show-object=" + std::to_string(object) + " --filtered-stream-data " +
                                       quote(pdf));
    // The output also holds the program's error text, so on failure it must not be handed on as
    // stream data.
    if (r.status != 0) throw std::runtime_error("qpdf cannot decode object " + std::to_string(object));
    return r.output;
}

std::string dictionaryOf(const std::string& pdf, std::uint32_t n) {
    // The carriage return before the number keeps object 2 from matching inside "12 0 obj". This
    // finds objects only in files that put a carriage return on both sides of the header.
    const std::size_t at = pdf.find("\r" + std::to_string(n) + " 0 obj\r");
    if (at == std::string::npos) return {};
    // Cuts just before the next "stream", so this is for stream objects; the returned text starts
    // with the header itself.
    return pdf.substr(at, pdf.find("stream", at) - at);
}

// Finds the object number in text such as "/Length 12 0 R", giving 12. The key becomes part of a
// regular expression, so its special characters need escaping. 0 stands for not found, as PDF
// never uses object 0 for content.
std::uint32_t referenceAfter(const std::string& text, const std::string& key) {
    std::smatch m;
    if (!std::regex_search(text, m, std::regex(key + " ?(\\d+) 0 R"))) return 0;
    return static_cast<std::uint32_t>(std::stoul(m[1]));
}

// Renders the pages only for what pdftoppm prints on the way; the images are thrown away. An empty
// result means it exited with 0 and printed nothing.
std::string popplerComplaints(const fs::path& pdf, const fs::path& workDir) {
    const CommandResult r = runCommand("pdftoppm -r 72 " + quote(pdf) + " " + quote(workDir / "complaints"));
    for (const auto& e : fs::directory_iterator(workDir))
        if (e.path().filename().string().starts_with("complaints")) fs::remove(e.path());
    return r.status == 0 ? r.output : "pdftoppm failed: " + r.output;
}

namespace {

// Reads a binary netpbm file (P4, P5, P6) as written by pdfimages.
Raster readNetpbm(const fs::path& path) {
    const std::string bytes = readFile(path);
    std::size_t at = 0;
    // Gives the next word of the header, passing over whitespace and comments that run from # to
    // the end of the line. It stops on the whitespace after the word without taking it.
    const auto token = [&]() {
        while (at < bytes.size() && (std::isspace(static_cast<unsigned char>(bytes[at])) || bytes[at] == '#')) {
            if (bytes[at] == '#')
                while (at < bytes.size() && bytes[at] != '\n') ++at;
            else
                ++at;
        }
        const std::size_t start = at;
        while (at < bytes.size() && !std::isspace(static_cast<unsigned char>(bytes[at]))) ++at;
        return bytes.substr(start, at - start);
    };
    const std::string magic = token();
    Raster r;
    r.width = static_cast<std::uint32_t>(std::stoul(token()));
    r.height = static_cast<std::uint32_t>(std::stoul(token()));
    if (magic != "P4") token();  // maxval, 255 from pdfimages
    // Exactly one byte is skipped, since the first data bytes may themselves have the value of a
    // space or newline.
    ++at;                        // the single whitespace before the data
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data() + at);
    if (magic == "P4") {
        r.components = 1;
        // P4 packs eight pixels a byte, the leftmost in the top bit, and pads each row to a whole
        // byte. A set bit is black there, hence 0 for 1 and 255 for 0.
        const std::size_t rowBytes = (r.width + 7) / 8;
        for (std::uint32_t y = 0; y < r.height; ++y)
            for (std::uint32_t x = 0; x < r.width; ++x)
                r.samples.push_back((data[y * rowBytes + x / 8] >> (7 - x % 8)) & 1 ? 0 : 255);
    } else {
        r.components = magic == "P5" ? 1 : 3;
        // One byte a sample, which the maxval of 255 ensures.
        r.samples.assign(data, data + std::size_t{r.width} * r.height * static_cast<std::size_t>(r.components));
    }
    return r;
}

}  // namespace

// Returns the PDF's embedded images at their own size, not rendered pages, so each pixel can be
// compared without scaling.
std::vector<Raster> popplerImages(const fs::path& pdf, const fs::path& workDir) {
    const fs::path prefix = workDir / "img";
    const CommandResult r = runCommand("pdfimages " + quote(pdf) + " " + quote(prefix));
    if (r.status != 0) throw std::runtime_error("pdfimages failed: " + r.output);
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(workDir))
        if (e.path().filename().string().starts_with("img-")) files.push_back(e.path());
    // Directory iteration has no set order; the zero-padded numbers in the names bring back the
    // order in the PDF.
    std::sort(files.begin(), files.end());
    std::vector<Raster> images;
    for (const fs::path& f : files) {
        images.push_back(readNetpbm(f));
        fs::remove(f);
    }
    return images;
}

namespace {

// The pages a renderer wrote into workDir as "page-N" files, in order, read
// and removed.
std::vector<Raster> renderedPages(const fs::path& workDir) {
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(workDir))
        if (e.path().filename().string().starts_with("page-")) files.push_back(e.path());
    std::sort(files.begin(), files.end());  // page numbers are zero-padded to one width
    std::vector<Raster> pages;
    for (const fs::path& f : files) {
        pages.push_back(readNetpbm(f));
        fs::remove(f);
    }
    return pages;
}

// The command must write its pages into workDir under names starting with "page-". The renderer's
// name serves only the error message.
std::vector<Raster> rendered(const std::string& command, const fs::path& workDir, const char* renderer) {
    const CommandResult r = runCommand(command);
    if (r.status != 0) throw std::runtime_error(std::string(renderer) + " failed: " + r.output);
    return renderedPages(workDir);
}

}  // namespace

// Smoothing is switched off for text and shapes, so edges do not gain in-between greys that the
// page lacks. The output is grey, one component a pixel; the MuPDF and Ghostscript versions ask
// for the same.
std::vector<Raster> popplerPages(const fs::path& pdf, const fs::path& workDir, int dpi) {
    return rendered("pdftoppm -gray -aa no -aaVector no -r " + std::to_string(dpi) + " " + quote(pdf) + " " +
                        quote(workDir / "page"),
                    workDir, "pdftoppm");
}

std::vector<Raster> mupdfPages(const fs::path& pdf, const fs::path& workDir, int dpi) {
    // The four-digit page number in the file name keeps the order by name the same as the order by
    // page.
    return rendered("mutool draw -q -A 0 -c gray -r " + std::to_string(dpi) + " -o " + quote(workDir / "page-%04d.pgm") +
                        " " + quote(pdf),
                    workDir, "mutool draw");
}

std::vector<Raster> ghostscriptPages(const fs::path& pdf, const fs::path& workDir, int dpi) {
    // Besides smoothing, interpolation of images is turned off, which would otherwise blend
    // neighbouring pixels when an image is enlarged.
    return rendered("gs -q -dSAFER -dBATCH -dNOPAUSE -dNOINTERPOLATE -sDEVICE=pgmraw -r" + std::to_string(dpi) +
                        " -dTextAlphaBits=1 -dGraphicsAlphaBits=1 -o " + quote(workDir / "page-%04d.pgm") + " " + quote(pdf),
                    workDir, "gs");
}

// Shrinks a one-component render in which each source pixel became factor x factor pixels. An even
// block gives its value and a mixed one 128: with factor 2, a block of 0, 0, 0, 255 becomes 128.
// Columns and rows that do not fill a block are dropped, so width 7 gives 3. The factor must not
// be 0.
Raster fromBlocks(const Raster& render, std::uint32_t factor) {
    Raster r;
    r.width = render.width / factor;
    r.height = render.height / factor;
    r.components = 1;
    r.samples.resize(std::size_t{r.width} * r.height);
    for (std::uint32_t y = 0; y < r.height; ++y)
        for (std::uint32_t x = 0; x < r.width; ++x) {
            const auto at = [&](std::uint32_t dx, std::uint32_t dy) {
                return render.samples[(std::size_t{y} * factor + dy) * render.width + std::size_t{x} * factor + dx];
            };
            // The first pixel that differs from the corner sets v to 128, and no later one can
            // change it back.
            std::uint8_t v = at(0, 0);
            for (std::uint32_t dy = 0; dy < factor; ++dy)
                for (std::uint32_t dx = 0; dx < factor; ++dx)
                    if (at(dx, dy) != v) v = 128;
            r.samples[std::size_t{y} * r.width + x] = v;
        }
    return r;
}

// Reads the images through TIFF instead of netpbm, so the component count comes from the file and
// is not limited to 1 or 3.
std::vector<Raster> popplerNativeImages(const fs::path& pdf, const fs::path& workDir) {
    const fs::path prefix = workDir / "native";
    const CommandResult run = runCommand("pdfimages -tiff " + quote(pdf) + " " + quote(prefix));
    if (run.status != 0) throw std::runtime_error("pdfimages failed: " + run.output);
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(workDir))
        if (e.path().filename().string().starts_with("native-")) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    std::vector<Raster> images;
    for (const fs::path& f : files) {
        TIFF* tif = openTiff(f, "r");
        if (!tif) throw std::runtime_error("cannot read " + f.string());
        Raster r;
        std::uint16_t spp = 1;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &r.width);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &r.height);
        TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
        r.components = spp;
        std::vector<std::uint8_t> row(static_cast<std::size_t>(TIFFScanlineSize(tif)));
        for (std::uint32_t y = 0; y < r.height; ++y) {
            if (TIFFReadScanline(tif, row.data(), y, 0) < 0) throw std::runtime_error("cannot read " + f.string());
            // Takes one byte a sample, so it relies on 8-bit samples stored pixel by pixel: 10
            // pixels of 4 samples give 40 bytes.
            r.samples.insert(r.samples.end(), row.begin(), row.begin() + static_cast<std::ptrdiff_t>(std::size_t{r.width} * spp));
        }
        TIFFClose(tif);
        images.push_back(std::move(r));
        fs::remove(f);
    }
    return images;
}

namespace {

// Every page as libtiff's RGBA reader decodes it, rows in stored order, each
// pixel's bytes chosen by keep.
template <class Keep>
std::vector<Raster> rgbaReaderPages(const fs::path& tiff, int components, Keep keep) {
    std::vector<Raster> pages;
    TIFF* tif = openTiff(tiff, "r");
    // A file that does not open gives no pages, which a comparison by page count then reports.
    if (!tif) return pages;
    do {
        TIFFRGBAImage img{};
        char message[1024];
        if (!TIFFRGBAImageBegin(&img, tif, 0, message)) break;
        // The reader otherwise turns the image to start at the bottom left; asking for the
        // orientation it already has leaves the rows where they are.
        img.req_orientation = img.orientation;
        Raster r;
        r.width = img.width;
        r.height = img.height;
        r.components = components;
        std::vector<std::uint32_t> raster(std::size_t{img.width} * img.height);
        const bool ok = TIFFRGBAImageGet(&img, raster.data(), img.width, img.height);
        TIFFRGBAImageEnd(&img);
        // Stops at the first page that cannot be decoded and returns those before it, so the list
        // is short rather than holding a blank page.
        if (!ok) break;
        for (const std::uint32_t px : raster) keep(px, r.samples);
        pages.push_back(std::move(r));
    } while (TIFFReadDirectory(tif));
    TIFFClose(tif);
    return pages;
}

}  // namespace

// Lays each pixel on white paper. The reader's colours are already multiplied by alpha, so only
// the white showing through is added: colour 100 with alpha 128 gives 100 + 255 - 128 = 227. An
// opaque pixel keeps its colour, and the cap holds sums within a byte.
std::vector<Raster> libtiffPages(const fs::path& tiff) {
    return rgbaReaderPages(tiff, 3, [](std::uint32_t px, std::vector<std::uint8_t>& out) {
        const std::uint32_t a = TIFFGetA(px);
        for (const std::uint32_t c : {TIFFGetR(px), TIFFGetG(px), TIFFGetB(px)})
            out.push_back(static_cast<std::uint8_t>(std::min<std::uint32_t>(c + 255 - a, 255)));
    });
}

// Keeps the colours as the reader gives them, multiplied by alpha, with the alpha as fourth
// component, for tests that look at transparency itself.
std::vector<Raster> libtiffRgbaPages(const fs::path& tiff) {
    return rgbaReaderPages(tiff, 4, [](std::uint32_t px, std::vector<std::uint8_t>& out) {
        for (const std::uint32_t c : {TIFFGetR(px), TIFFGetG(px), TIFFGetB(px), TIFFGetA(px)})
            out.push_back(static_cast<std::uint8_t>(c));
    });
}

// Joins the first page's decoded rows without any conversion to RGB, so packed bits and sample
// order stay as stored. With separate planes this is the first plane only.
std::string libtiffScanlines(const fs::path& tiff) {
    std::unique_ptr<TIFF, void (*)(TIFF*)> tif(openTiff(tiff, "r"), TIFFClose);
    if (!tif) throw std::runtime_error("cannot read " + tiff.string());
    std::uint32_t height = 0;
    TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height);
    std::string row(static_cast<std::size_t>(TIFFScanlineSize64(tif.get())), '\0');
    std::string all;
    for (std::uint32_t y = 0; y < height; ++y) {
        if (TIFFReadScanline(tif.get(), row.data(), y, 0) < 0) throw std::runtime_error("TIFFReadScanline");
        all += row;
    }
    return all;
}

namespace {

// Overwrites four bytes that must already be there, highest byte first as ICC numbers are stored:
// 0x02100000 becomes 02 10 00 00.
void putU32(std::string& s, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (24 - 8 * i));
}

void appendU32(std::string& s, std::uint32_t v) {
    s.append(4, '\0');
    putU32(s, s.size() - 4, v);
}

// ICC's signed number with 16 fraction bits: 0.9642 * 65536 is 63189.8, stored as 63190. Adding
// 0.5 rounds to the nearest only for values that are not negative, as here.
std::uint32_t s15Fixed16(double v) { return static_cast<std::uint32_t>(static_cast<std::int32_t>(v * 65536.0 + 0.5)); }

std::string xyzTag(double x, double y, double z) {
    std::string t = "XYZ ";
    appendU32(t, 0);
    for (const double v : {x, y, z}) appendU32(t, s15Fixed16(v));
    return t;
}

void appendU16(std::string& s, std::uint32_t v) {
    s.push_back(static_cast<char>(v >> 8));
    s.push_back(static_cast<char>(v));
}

// sRGB's primaries adapted to D50, the columns of the RGB profile's matrix.
constexpr double kPrimaries[3][3] = {{0.4361, 0.2225, 0.0139}, {0.3851, 0.7169, 0.0971}, {0.1431, 0.0606, 0.7141}};

// CMYK to XYZ as a lut16 of two grid points an ink: naive ink on the
// linear light of the RGB profile (cyan takes red away, and so on).
std::string cmykToXyzTag() {
    std::string t = "mft2";
    appendU32(t, 0);
    // The length is given because the last byte is zero, where a plain C string would end.
    t += std::string("\x04\x03\x02\x00", 4);  // 4 inputs, 3 outputs, 2 grid points
    // The identity matrix: entries 0, 4 and 8 of the nine are its diagonal.
    for (int i = 0; i < 9; ++i) appendU32(t, s15Fixed16(i % 4 == 0 ? 1 : 0));
    // The input and output tables have two entries each, 0 and 65535, so every channel passes
    // through them unchanged. The format wants input tables, then the grid, then output tables.
    appendU16(t, 2);
    appendU16(t, 2);
    const auto identityTables = [&t](int count) {
        for (int i = 0; i < count; ++i) {
            appendU16(t, 0);
            appendU16(t, 0xFFFF);
        }
    };
    identityTables(4);
    // Each corner's bits say which inks are full. Corner 8 is cyan alone and leaves light {0, 1,
    // 1}; corner 0 is bare paper, and any corner with black gives no light.
    for (unsigned corner = 0; corner < 16; ++corner) {  // cyan varies slowest
        const double k = corner & 1, y = corner >> 1 & 1, m = corner >> 2 & 1, c = corner >> 3 & 1;
        const double light[3] = {(1 - c) * (1 - k), (1 - m) * (1 - k), (1 - y) * (1 - k)};
        for (int xyz = 0; xyz < 3; ++xyz) {
            double v = 0;
            for (int primary = 0; primary < 3; ++primary) v += kPrimaries[primary][xyz] * light[primary];
            // 1.0 is stored as 32768 in this encoding. On bare paper the Y parts 0.2225, 0.7169
            // and 0.0606 add up to 1, which gives just that.
            appendU16(t, static_cast<std::uint32_t>(v * 32768 + 0.5));  // u1Fixed15
        }
    }
    identityTables(3);
    return t;
}

}  // namespace

// Builds a whole profile: header, tag table, then tag data. The colour space goes into the header
// as it is and must be four characters, such as "RGB " with its space. What is neither "GRAY" nor
// "CMYK" gets the RGB matrix and curves.
std::string tinyIccProfile(const std::string& colourSpace) {
    // Gamma 2.2 (u8Fixed8 0x0233) curves.
    std::string curve = "curv";
    appendU32(curve, 0);
    // A count of 1 makes the curve's single value a gamma rather than a table entry: 0x0233 / 256
    // is about 2.2.
    appendU32(curve, 1);
    curve += std::string("\x02\x33\0\0", 4);
    std::vector<std::pair<std::string, std::string>> tags;
    tags.emplace_back("wtpt", xyzTag(0.9642, 1.0, 0.8249));
    if (colourSpace == "GRAY") {
        tags.emplace_back("kTRC", curve);
    } else if (colourSpace == "CMYK") {
        tags.emplace_back("A2B0", cmykToXyzTag());
    } else {
        const char* const colorants[] = {"rXYZ", "gXYZ", "bXYZ"};
        for (int i = 0; i < 3; ++i)
            tags.emplace_back(colorants[i], xyzTag(kPrimaries[i][0], kPrimaries[i][1], kPrimaries[i][2]));
        for (const char* trc : {"rTRC", "gTRC", "bTRC"}) tags.emplace_back(trc, curve);
    }
    std::string desc = "desc";
    appendU32(desc, 0);
    // The length counts the closing zero byte, so "test" has 5.
    appendU32(desc, 5);
    desc += std::string("test\0", 5);
    desc.append(4 + 4 + 2 + 1 + 67, '\0');  // no Unicode nor ScriptCode text
    tags.emplace_back("desc", desc);
    std::string cprt = "text";
    appendU32(cprt, 0);
    cprt += std::string("none\0", 5);
    tags.emplace_back("cprt", cprt);

    // Fields left alone in the 128-byte header stay zero; those below are set at their fixed
    // offsets.
    std::string p(128, '\0');
    putU32(p, 8, 0x02100000);
    // An input class asks no more of a CMYK profile than its A2B0 table.
    p.replace(12, 4, colourSpace == "CMYK" ? "scnr" : "mntr");
    p.replace(16, 4, colourSpace);
    p.replace(20, 4, "XYZ ");
    p.replace(36, 4, "acsp");
    putU32(p, 68, s15Fixed16(0.9642));
    putU32(p, 72, s15Fixed16(1.0));
    putU32(p, 76, s15Fixed16(0.8249));
    appendU32(p, static_cast<std::uint32_t>(tags.size()));
    // Where the first tag's data will lie, worked out before the loop makes p longer. With four
    // tags it is 128 + 4 + 12 * 4 = 180.
    std::size_t at = p.size() + 12 * tags.size();
    std::string data;
    for (const auto& [signature, body] : tags) {
        p += signature;
        appendU32(p, static_cast<std::uint32_t>(at + data.size()));
        appendU32(p, static_cast<std::uint32_t>(body.size()));
        data += body;
        data.append((4 - data.size() % 4) % 4, '\0');
    }
    p += data;
    // The profile's total size sits in its first four bytes and is known only now.
    putU32(p, 0, static_cast<std::uint32_t>(p.size()));
    return p;
}

// Compares sample by sample and remembers the first that is off by more than the tolerance. The
// page must have three components; the PDF image may have one or three. Different sizes end the
// comparison at once, as pixels would not line up.
PixelDifference firstDifference(const Raster& pdfImage, const Raster& page, int tolerance, std::size_t pageIndex) {
    PixelDifference d;
    d.page = pageIndex;
    if (pdfImage.width != page.width || pdfImage.height != page.height) {
        d.found = true;
        d.sizes = "PDF " + std::to_string(pdfImage.width) + "x" + std::to_string(pdfImage.height) + ", libtiff " +
                  std::to_string(page.width) + "x" + std::to_string(page.height);
        return d;
    }
    for (std::uint32_t y = 0; y < page.height; ++y) {
        for (std::uint32_t x = 0; x < page.width; ++x) {
            const std::size_t i = std::size_t{y} * page.width + x;
            for (int c = 0; c < 3; ++c) {
                const auto channel = static_cast<std::size_t>(c);
                // A grey image's single sample is held against red, green and blue in turn, so it
                // matches only a page whose channels agree.
                const int mine = pdfImage.components == 1 ? pdfImage.samples[i] : pdfImage.samples[i * 3 + channel];
                const int theirs = page.samples[i * 3 + channel];
                const int diff = std::abs(mine - theirs);
                // Updated before the tolerance is applied, so the largest difference is known even
                // when nothing counts as differing.
                d.largest = std::max(d.largest, diff);
                if (diff <= tolerance) continue;
                if (d.differing++ == 0) {
                    d.found = true;
                    d.x = x, d.y = y, d.channel = c, d.pdfValue = mine, d.libtiffValue = theirs;
                }
            }
        }
    }
    return d;
}

// Stops at the first page that differs. Different page counts are a difference of their own, so
// missing pages cannot pass unnoticed.
PixelDifference firstDifference(const std::vector<Raster>& pdfImages, const std::vector<Raster>& libtiffPages,
                                int tolerance) {
    if (pdfImages.size() != libtiffPages.size()) {
        PixelDifference d;
        d.found = true;
        d.sizes = std::to_string(pdfImages.size()) + " PDF images, " + std::to_string(libtiffPages.size()) +
                  " libtiff pages";
        return d;
    }
    for (std::size_t p = 0; p < pdfImages.size(); ++p) {
        PixelDifference d = firstDifference(pdfImages[p], libtiffPages[p], tolerance, p);
        if (d.found) return d;
    }
    return {};
}

// Tests compare this with "no difference", so a failed check prints where the first wrong sample
// lies and how far the values are apart.
std::string PixelDifference::text() const {
    if (!found) return "no difference";
    std::ostringstream t;
    t << "page " << page << ": ";
    if (!sizes.empty()) {
        t << sizes;
        return t.str();
    }
    t << "first at (" << x << "," << y << ") channel " << channel << ": PDF " << pdfValue << ", libtiff "
      << libtiffValue << "; " << differing << " samples differ, by up to " << largest;
    return t.str();
}

ScopedLocale::ScopedLocale(const char* name) {
    // A null name only asks for the current locale. The answer is copied, since a later setlocale
    // may overwrite it.
    if (const char* current = std::setlocale(LC_ALL, nullptr)) previousC_ = current;
    // A locale the system does not have leaves everything as it was and the object inactive, so a
    // test can tell and skip.
    if (!std::setlocale(LC_ALL, name)) return;
    try {
        previousCpp_ = std::locale::global(std::locale(name));
    } catch (const std::runtime_error&) {
        // The C library knew the name but the C++ library did not: the C locale is put back so
        // that the two do not end up apart.
        std::setlocale(LC_ALL, previousC_.c_str());
        return;
    }
    active_ = true;
}

ScopedLocale::~ScopedLocale() {
    if (!active_) return;
    // The C++ locale goes first, as setting a named one also sets the C locale; the saved C locale
    // must have the last word.
    std::locale::global(previousCpp_);
    std::setlocale(LC_ALL, previousC_.c_str());
}

// Packs digits into bytes from the top bit down, ignoring spaces and filling the last byte with
// zeros: "1010 1" gives 0xA8. Any character other than 1 or a space counts as 0.
std::vector<std::uint8_t> bitsFromText(const std::string& text) {
    std::vector<std::uint8_t> out;
    int n = 0;
    for (const char ch : text) {
        if (ch == ' ') continue;
        if (n % 8 == 0) out.push_back(0);
        if (ch == '1') out.back() |= static_cast<std::uint8_t>(0x80 >> (n % 8));
        ++n;
    }
    return out;
}

int maxDifference(const Raster& pdfImage, const Raster& page) {
    const PixelDifference d = firstDifference(pdfImage, page);
    // 256 is more than two bytes can differ by, so images of different sizes fail any limit a test
    // sets within that range.
    return d.sizes.empty() ? d.largest : 256;
}

}  // namespace testing_support
