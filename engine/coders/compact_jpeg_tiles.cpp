#include "coders/compact_jpeg_tiles.h"

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <vector>

#include <jpeglib.h>

#include "pdf/writer_failure.h"
#include "coders/compact_jpeg.h"
#include "tiff/jpeg_stream.h"
#include "tiff/limits.h"

namespace pagevane {
namespace {

// Coded bytes go to the PDF in pieces of this size.
constexpr std::size_t kWritePiece = std::size_t{64} << 10;

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
std::uint64_t mul(std::uint64_t a, std::uint64_t b) { return b != 0 && a > kMax / b ? kMax : a * b; }
std::uint64_t add(std::uint64_t a, std::uint64_t b) { return a > kMax - b ? kMax : a + b; }
std::uint64_t ceilDiv(std::uint64_t a, std::uint64_t b) { return (a + b - 1) / b; }

// ---- libjpeg under a guard ----------------------------------------------

// libjpeg reports an error by calling error_exit, which must not return: it
// jumps back to the guard around the call. Warnings (damaged data libjpeg
// patches over) are only counted; the caller refuses a page that had any.
struct JpegErrors {
    jpeg_error_mgr mgr{};
    std::jmp_buf jump{};
};

void jumpBack(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<JpegErrors*>(cinfo->err)->jump, 1); }
void keepQuiet(j_common_ptr) {}

jpeg_error_mgr* installErrors(JpegErrors& errors) {
    jpeg_std_error(&errors.mgr);
    errors.mgr.error_exit = jumpBack;
    errors.mgr.output_message = keepQuiet;
    return &errors.mgr;
}

// Runs libjpeg calls; false when one of them reported an error. The calls
// must hold nothing with a destructor: the jump back skips their frames.
template <class Calls>
bool guarded(JpegErrors& errors, Calls&& calls) {
    if (setjmp(errors.jump) != 0) return false;
    calls();
    return true;
}

struct Decompressor {
    JpegErrors errors;
    jpeg_decompress_struct cinfo{};
    Decompressor() { cinfo.err = installErrors(errors); }
    ~Decompressor() { jpeg_destroy_decompress(&cinfo); }
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;
};

struct Compressor {
    JpegErrors errors;
    jpeg_compress_struct cinfo{};
    Compressor() { cinfo.err = installErrors(errors); }
    ~Compressor() { jpeg_destroy_compress(&cinfo); }
    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;
};

// Hands libjpeg's output to the PDF stream a piece at a time. A failure of
// the sink is kept and thrown again once libjpeg is left.
struct SinkDestination {
    jpeg_destination_mgr mgr{};
    ByteSink* sink = nullptr;
    std::exception_ptr failure;
    std::vector<JOCTET> buffer = std::vector<JOCTET>(kWritePiece);
};

SinkDestination& destinationOf(j_compress_ptr cinfo) { return *static_cast<SinkDestination*>(cinfo->client_data); }

bool passOn(SinkDestination& d, std::size_t n) noexcept {
    try {
        d.sink->write(d.buffer.data(), n);
        return true;
    } catch (...) {
        d.failure = std::current_exception();
        return false;
    }
}

void startBuffer(j_compress_ptr cinfo) {
    SinkDestination& d = destinationOf(cinfo);
    d.mgr.next_output_byte = d.buffer.data();
    d.mgr.free_in_buffer = d.buffer.size();
}

boolean emptyBuffer(j_compress_ptr cinfo) {
    if (!passOn(destinationOf(cinfo), destinationOf(cinfo).buffer.size())) jumpBack(reinterpret_cast<j_common_ptr>(cinfo));
    startBuffer(cinfo);
    return TRUE;
}

void endBuffer(j_compress_ptr cinfo) {
    SinkDestination& d = destinationOf(cinfo);
    if (!passOn(d, d.buffer.size() - d.mgr.free_in_buffer)) jumpBack(reinterpret_cast<j_common_ptr>(cinfo));
}

// ---- The page's pieces ----------------------------------------------------

// Tiles, or strips the full width of the page.
struct Grid {
    std::uint32_t pieceWidth = 0;
    std::uint32_t pieceHeight = 0;
    std::uint32_t across = 1;
    std::uint32_t count = 0;
    bool tiled = false;
};

struct Piece {
    std::uint32_t x = 0, y = 0;  // top left in the page
    std::uint32_t height = 0;    // rows of the page it covers
};

Piece pieceAt(const TiffImage& image, const Grid& g, std::uint32_t index) {
    Piece p;
    p.x = index % g.across * g.pieceWidth;
    p.y = index / g.across * g.pieceHeight;
    p.height = std::min(g.pieceHeight, image.height - p.y);
    return p;
}

std::optional<Grid> pageGrid(const TiffImage& image) {
    if (image.compression != COMPRESSION_JPEG || image.planarConfig != PLANARCONFIG_CONTIG ||
        image.bitsPerSample != 8 || image.extraSamples != 0 || image.width == 0 || image.height == 0 ||
        image.width > jpeg::kMaxField || image.height > jpeg::kMaxField)
        return std::nullopt;
    TIFF* tif = image.tif.get();
    Grid g;
    g.tiled = image.isTiled;
    std::uint64_t expected = 0;
    if (g.tiled) {
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &g.pieceWidth);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &g.pieceHeight);
        if (g.pieceWidth == 0 || g.pieceHeight == 0 || g.pieceWidth > jpeg::kMaxField || g.pieceHeight > jpeg::kMaxField)
            return std::nullopt;
        g.across = static_cast<std::uint32_t>(ceilDiv(image.width, g.pieceWidth));
        expected = g.across * ceilDiv(image.height, g.pieceHeight);
        if (TIFFNumberOfTiles(tif) != expected) return std::nullopt;
    } else {
        std::uint32_t rowsPerStrip = 0;
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
        g.pieceWidth = image.width;
        g.pieceHeight = std::clamp<std::uint32_t>(rowsPerStrip, 1, image.height);
        expected = ceilDiv(image.height, g.pieceHeight);
        if (TIFFNumberOfStrips(tif) != expected) return std::nullopt;
    }
    // One piece is the copy's to take or leave.
    if (expected < 2) return std::nullopt;
    g.count = static_cast<std::uint32_t>(expected);
    return g;
}

// Bytes of the coefficient blocks covering width x height in a frame of the
// given sampling: whole MCUs, as libjpeg allocates them.
std::uint64_t coefficientBytes(const jpeg::Frame& f, std::uint32_t width, std::uint32_t height) {
    const std::uint64_t mcus = mul(ceilDiv(width, jpeg::mcuWidth(f)), ceilDiv(height, jpeg::mcuHeight(f)));
    std::uint64_t blocks = 0;
    for (const jpeg::Component& c : f.components)
        blocks = add(blocks, mul(mcus, std::uint64_t{c.h} * c.v));
    return mul(blocks, sizeof(JBLOCK));
}

std::uint64_t largestPieceBytes(const TiffImage& image, const Grid& g) {
    std::uint64_t largest = 0;
    for (std::uint32_t i = 0; i < g.count; ++i)
        largest = std::max<std::uint64_t>(largest, TIFFGetStrileByteCount(image.tif.get(), i));
    return largest;
}

// The page's coefficients, one piece's, its stored bytes and the output piece.
std::uint64_t rebuildBytes(const TiffImage& image, const Grid& g, const jpeg::Frame& f) {
    return add(add(coefficientBytes(f, image.width, image.height), coefficientBytes(f, g.pieceWidth, g.pieceHeight)),
               add(largestPieceBytes(image, g), kWritePiece));
}

// The sampling the tags announce, for the estimate made before any piece is read.
jpeg::Frame framePerTags(const TiffImage& image) {
    jpeg::Frame f;
    std::uint16_t subH = 1, subV = 1;
    if (image.photometric == PHOTOMETRIC_YCBCR)
        TIFFGetFieldDefaulted(image.tif.get(), TIFFTAG_YCBCRSUBSAMPLING, &subH, &subV);
    for (std::uint16_t c = 0; c < std::max<std::uint16_t>(image.samplesPerPixel, 1); ++c) {
        const bool luma = c == 0 && image.samplesPerPixel == 3;
        f.components.push_back({static_cast<std::uint8_t>(c),
                                static_cast<std::uint8_t>(luma ? std::clamp<std::uint16_t>(subH, 1, 4) : 1),
                                static_cast<std::uint8_t>(luma ? std::clamp<std::uint16_t>(subV, 1, 4) : 1)});
    }
    return f;
}

// ---- Reading the pieces into one page --------------------------------------

// What every piece must share with the first to be one stream.
struct Coding {
    jpeg::Frame frame;
    J_COLOR_SPACE colorSpace = JCS_UNKNOWN;
    bool jfif = false;
    bool adobe = false;
    std::uint8_t adobeTransform = 0;
};

Coding codingOf(const jpeg_decompress_struct& d) {
    Coding c;
    c.frame.precision = static_cast<std::uint8_t>(d.data_precision);
    c.frame.width = static_cast<std::uint16_t>(d.image_width);
    c.frame.height = static_cast<std::uint16_t>(d.image_height);
    for (int i = 0; i < d.num_components; ++i)
        c.frame.components.push_back({static_cast<std::uint8_t>(d.comp_info[i].component_id),
                                      static_cast<std::uint8_t>(d.comp_info[i].h_samp_factor),
                                      static_cast<std::uint8_t>(d.comp_info[i].v_samp_factor)});
    c.colorSpace = d.jpeg_color_space;
    c.jfif = d.saw_JFIF_marker;
    c.adobe = d.saw_Adobe_marker;
    c.adobeTransform = d.Adobe_transform;
    return c;
}

bool sameCoding(const Coding& a, const Coding& b) {
    if (a.frame.components.size() != b.frame.components.size() || a.colorSpace != b.colorSpace || a.jfif != b.jfif ||
        a.adobe != b.adobe || (a.adobe && a.adobeTransform != b.adobeTransform) || a.frame.precision != b.frame.precision)
        return false;
    for (std::size_t i = 0; i < a.frame.components.size(); ++i) {
        const jpeg::Component& x = a.frame.components[i];
        const jpeg::Component& y = b.frame.components[i];
        if (x.id != y.id || x.h != y.h || x.v != y.v) return false;
    }
    return true;
}

// A piece's frame must be the piece's size (a strip may end short within its
// last MCU row), so that its blocks fall on the page's MCU grid.
bool frameFits(const Grid& g, const Piece& p, const jpeg::Frame& f) {
    if (g.tiled) return f.width == g.pieceWidth && f.height == g.pieceHeight;
    return f.width == g.pieceWidth && f.height >= p.height && ceilDiv(f.height, jpeg::mcuHeight(f)) == ceilDiv(p.height, jpeg::mcuHeight(f));
}

bool sameQuantisation(const jpeg_decompress_struct& d, const jpeg_compress_struct& page) {
    for (int i = 0; i < d.num_components; ++i) {
        const JQUANT_TBL* tile = d.comp_info[i].quant_table;
        const JQUANT_TBL* kept = page.quant_tbl_ptrs[page.comp_info[i].quant_tbl_no];
        if (!tile || !kept || std::memcmp(tile->quantval, kept->quantval, sizeof tile->quantval) != 0) return false;
    }
    return true;
}

// The page being assembled: the compressor holds its coefficient arrays.
struct Page {
    Compressor out;
    std::array<jvirt_barray_ptr, MAX_COMPONENTS> arrays{};
    Coding coding;
    JpegColour colour;
};

// Places a piece's blocks at its place in the page, cropping what lies past
// the page's last MCU.
void placeBlocks(jpeg_decompress_struct& d, jvirt_barray_ptr* tile, Page& page, const Piece& p) {
    jpeg_compress_struct& c = page.out.cinfo;
    const std::uint32_t mcuW = jpeg::mcuWidth(page.coding.frame), mcuH = jpeg::mcuHeight(page.coding.frame);
    for (int ci = 0; ci < d.num_components; ++ci) {
        const jpeg_component_info& comp = d.comp_info[ci];
        const auto h = static_cast<std::uint32_t>(comp.h_samp_factor);
        const auto v = static_cast<std::uint32_t>(comp.v_samp_factor);
        const std::uint32_t pageCols = static_cast<std::uint32_t>(ceilDiv(c.image_width, mcuW)) * h;
        const std::uint32_t pageRows = static_cast<std::uint32_t>(ceilDiv(c.image_height, mcuH)) * v;
        const std::uint32_t x0 = p.x / mcuW * h, y0 = p.y / mcuH * v;
        const std::uint32_t cols = std::min(static_cast<std::uint32_t>(ceilDiv(d.image_width, mcuW)) * h, pageCols - x0);
        const std::uint32_t rows = std::min(static_cast<std::uint32_t>(ceilDiv(d.image_height, mcuH)) * v, pageRows - y0);
        for (std::uint32_t r = 0; r < rows; ++r) {
            JBLOCKARRAY from = (*d.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&d), tile[ci], r, 1, FALSE);
            JBLOCKARRAY to = (*c.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&c), page.arrays[ci], y0 + r, 1, TRUE);
            std::memcpy(to[0] + x0, from[0], cols * sizeof(JBLOCK));
        }
    }
}

// The page's coefficient arrays, sized in whole MCUs of the page and taken
// with the first piece's tables and sampling.
bool startPage(jpeg_decompress_struct& first, Page& page, const TiffImage& image) {
    jpeg_compress_struct& c = page.out.cinfo;
    const std::uint32_t mcuW = jpeg::mcuWidth(page.coding.frame), mcuH = jpeg::mcuHeight(page.coding.frame);
    return guarded(page.out.errors, [&] {
        jpeg_copy_critical_parameters(&first, &c);
        c.image_width = image.width;
        c.image_height = image.height;
        for (int ci = 0; ci < c.num_components; ++ci) {
            const jpeg_component_info& comp = c.comp_info[ci];
            const auto h = static_cast<JDIMENSION>(comp.h_samp_factor);
            const auto v = static_cast<JDIMENSION>(comp.v_samp_factor);
            page.arrays[static_cast<std::size_t>(ci)] = (*c.mem->request_virt_barray)(
                reinterpret_cast<j_common_ptr>(&c), JPOOL_IMAGE, TRUE, static_cast<JDIMENSION>(ceilDiv(image.width, mcuW)) * h,
                static_cast<JDIMENSION>(ceilDiv(image.height, mcuH)) * v, static_cast<JDIMENSION>(comp.v_samp_factor));
        }
        (*c.mem->realize_virt_arrays)(reinterpret_cast<j_common_ptr>(&c));
    });
}

// Checks the first piece's coding against the page: colour as the copy reads
// it, pieces on the MCU grid, and memory within the budget.
bool acceptFirst(const TiffImage& image, const Grid& g, Page& page) {
    const jpeg::Frame& f = page.coding.frame;
    if (f.precision != 8 || f.components.size() != image.samplesPerPixel) return false;
    // libjpeg codes a lone component in single blocks whatever its factors;
    // only 1x1 keeps its arrays the shape the page's are given.
    if (f.components.size() == 1 && (f.components[0].h != 1 || f.components[0].v != 1)) return false;
    jpeg::Header header;
    header.frame = f;
    if (page.coding.adobe) header.adobeTransform = page.coding.adobeTransform;
    const auto colour = tiff_jpegColour(image, header);
    if (!colour) return false;
    page.colour = *colour;
    if ((g.tiled && g.pieceWidth % jpeg::mcuWidth(f) != 0) || g.pieceHeight % jpeg::mcuHeight(f) != 0) return false;
    // libtiff decodes each piece apart: chroma upsampled across their edges
    // in one stream would blend neighbours it never mixes.
    if (jpeg::upsamplesAcross(f, g.count > g.across, g.across > 1)) return false;
    return rebuildBytes(image, g, f) <= image.limits.memory;
}

bool readPieceBytes(TIFF* tif, const Grid& g, std::uint32_t index, std::vector<std::uint8_t>& bytes, const Limits& limits) {
    const std::uint64_t size = TIFFGetStrileByteCount(tif, index);
    const std::uint64_t offset = TIFFGetStrileOffset(tif, index);
    const std::uint64_t fileSize = TIFFGetSizeProc(tif)(TIFFClientdata(tif));
    if (size == 0 || size > limits.chunkBytes() || offset > fileSize || size > fileSize - offset) return false;
    bytes.resize(static_cast<std::size_t>(size));
    const tmsize_t n = g.tiled ? TIFFReadRawTile(tif, index, bytes.data(), static_cast<tmsize_t>(size))
                               : TIFFReadRawStrip(tif, index, bytes.data(), static_cast<tmsize_t>(size));
    return n == static_cast<tmsize_t>(size);
}

// The file's shared tables, kept by the decompressor for the pieces that
// leave them out.
bool readSharedTables(TIFF* tif, Decompressor& in) {
    std::uint32_t size = 0;
    void* data = nullptr;
    if (!TIFFGetField(tif, TIFFTAG_JPEGTABLES, &size, &data) || !data || size == 0) return true;
    int status = 0;
    return guarded(in.errors, [&] {
        jpeg_mem_src(&in.cinfo, static_cast<const unsigned char*>(data), size);
        status = jpeg_read_header(&in.cinfo, FALSE);
    }) && status == JPEG_HEADER_TABLES_ONLY;
}

// Reads piece i's coefficients into the page; the first one also sets the
// page's coding. False when it does not fit the page or libjpeg found it
// damaged.
bool readPiece(const TiffImage& image, const Grid& g, std::uint32_t i, Decompressor& in, Page& page,
               std::vector<std::uint8_t>& bytes) {
    jpeg_decompress_struct& d = in.cinfo;
    const Piece p = pieceAt(image, g, i);
    if (!readPieceBytes(image.tif.get(), g, i, bytes, image.limits)) return false;
    int status = 0;
    if (!guarded(in.errors, [&] {
            jpeg_mem_src(&d, bytes.data(), static_cast<unsigned long>(bytes.size()));
            status = jpeg_read_header(&d, TRUE);
        }) || status != JPEG_HEADER_OK)
        return false;
    const Coding coding = codingOf(d);
    if (i == 0) {
        page.coding = coding;
        if (!acceptFirst(image, g, page)) return false;
    } else if (!sameCoding(coding, page.coding)) {
        return false;
    }
    if (!frameFits(g, p, coding.frame)) return false;

    jvirt_barray_ptr* tile = nullptr;
    if (!guarded(in.errors, [&] { tile = jpeg_read_coefficients(&d); }) || !tile || d.err->num_warnings != 0)
        return false;
    if (i == 0 && !startPage(d, page, image)) return false;
    if (!sameQuantisation(d, page.out.cinfo)) return false;
    // An error in either object's arrays ends the page.
    bool placed = false;
    if (!guarded(in.errors, [&] { placed = guarded(page.out.errors, [&] { placeBlocks(d, tile, page, p); }); }) || !placed)
        return false;
    return guarded(in.errors, [&] { jpeg_finish_decompress(&d); }) && d.err->num_warnings == 0;
}

// Reads every piece into the page; false at the first that does not fit.
// libjpeg may take no more memory than the page's budget.
bool readPieces(const TiffImage& image, const Grid& g, Page& page) {
    Decompressor in;
    const long memory = static_cast<long>(std::min<std::uint64_t>(image.limits.memory, std::numeric_limits<long>::max()));
    if (!guarded(in.errors, [&] { jpeg_create_decompress(&in.cinfo); }) ||
        !guarded(page.out.errors, [&] { jpeg_create_compress(&page.out.cinfo); }))
        return false;
    in.cinfo.mem->max_memory_to_use = memory;
    page.out.cinfo.mem->max_memory_to_use = memory;
    if (!readSharedTables(image.tif.get(), in)) return false;
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t i = 0; i < g.count; ++i) {
        image.checkCancelled();
        if (!readPiece(image, g, i, in, page, bytes)) return false;
    }
    return true;
}

// The page coded as one baseline stream with optimised Huffman tables and
// the first piece's colour markers, into sink.
void writePage(Page& page, ByteSink& sink) {
    jpeg_compress_struct& c = page.out.cinfo;
    SinkDestination destination;
    destination.sink = &sink;
    destination.mgr.init_destination = startBuffer;
    destination.mgr.empty_output_buffer = emptyBuffer;
    destination.mgr.term_destination = endBuffer;
    c.client_data = &destination;
    c.dest = &destination.mgr;
    c.optimize_coding = TRUE;
    c.write_JFIF_header = page.coding.jfif ? TRUE : FALSE;
    c.write_Adobe_marker = page.coding.adobe ? TRUE : FALSE;
    const bool written = guarded(page.out.errors, [&] {
        jpeg_write_coefficients(&c, page.arrays.data());
        jpeg_finish_compress(&c);
    });
    c.dest = nullptr;
    c.client_data = nullptr;
    if (destination.failure) std::rethrow_exception(destination.failure);
    if (!written) throw WriterFailure{PdfWriter::XObject};
}

}  // namespace

bool tiff_jpegReadsCleanly(std::string_view stream, const Limits& limits) {
    Decompressor in;
    if (!guarded(in.errors, [&] { jpeg_create_decompress(&in.cinfo); })) return false;
    in.cinfo.mem->max_memory_to_use = static_cast<long>(std::min<std::uint64_t>(limits.memory, std::numeric_limits<long>::max()));
    int status = 0;
    jvirt_barray_ptr* coefficients = nullptr;
    const bool read = guarded(in.errors, [&] {
        jpeg_mem_src(&in.cinfo, reinterpret_cast<const unsigned char*>(stream.data()),
                     static_cast<unsigned long>(stream.size()));
        status = jpeg_read_header(&in.cinfo, TRUE);
        if (status == JPEG_HEADER_OK) coefficients = jpeg_read_coefficients(&in.cinfo);
    });
    if (!read || status != JPEG_HEADER_OK || !coefficients || in.cinfo.err->num_warnings != 0) return false;
    return guarded(in.errors, [&] { jpeg_finish_decompress(&in.cinfo); }) && in.cinfo.err->num_warnings == 0;
}

std::uint64_t tiff_jpegRebuildBytes(const TiffImage& image) {
    const auto grid = pageGrid(image);
    return grid ? rebuildBytes(image, *grid, framePerTags(image)) : 0;
}

std::optional<std::uint32_t> tiff_writeRebuiltJpeg(PdfDocument& doc, TiffImage& image) {
    const auto grid = pageGrid(image);
    if (!grid) return std::nullopt;
    auto page = std::make_unique<Page>();
    if (!readPieces(image, *grid, *page)) return std::nullopt;
    return tiff_writeDctImage(doc, image, page->colour, [&](ByteSink& sink) { writePage(*page, sink); });
}

}  // namespace pagevane
