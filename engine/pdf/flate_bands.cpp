#include "pdf/flate_bands.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "pdf/deflate_blocks.h"
#include "pdf/run_deflate.h"
#include "sys/sys_thread.h"

namespace pagevane {
namespace {

// A band that run-length coding shrinks to less than a quarter holds
// repeats longer than runs (drawings, screenshots): worth the full search.
constexpr std::size_t kRepetitiveRatio = 4;
constexpr int kSmallLevel = 9;
constexpr int kLibdeflateLevel = 12;
// libdeflate's level for palette and packed-bit rows past the smallest
// images: on the bench's palette pages 6% fewer bytes than zlib's level 6
// in three quarters of its time, walk and check included; its level 6 gave
// 6% more bytes than zlib's, its level 8 took two and a half times as long.
constexpr int kPlainLevel = 7;
// The zlib header: deflate with a 32 KiB window, default level.
constexpr std::uint8_t kZlibHeader[2] = {0x78, 0x9C};

class RawDeflate {
public:
    RawDeflate(int level, int strategy) {
        if (deflateInit2(&z_, level, Z_DEFLATED, -MAX_WBITS, 8, strategy) != Z_OK) throw std::bad_alloc();
    }
    ~RawDeflate() { deflateEnd(&z_); }
    RawDeflate(const RawDeflate&) = delete;
    RawDeflate& operator=(const RawDeflate&) = delete;

    void reset() {
        if (deflateReset(&z_) != Z_OK) throw std::bad_alloc();
    }

    void compress(const std::vector<std::uint8_t>& data, const std::vector<std::uint8_t>& dictionary, bool last,
                  std::vector<std::uint8_t>& out) {
        if (!dictionary.empty() &&
            deflateSetDictionary(&z_, dictionary.data(), static_cast<uInt>(dictionary.size())) != Z_OK)
            throw std::bad_alloc();
        // A sync flush adds an empty stored block, 5 bytes over the bound.
        out.resize(deflateBound(&z_, static_cast<uLong>(data.size())) + 16);
        z_.next_in = const_cast<Bytef*>(data.data());
        z_.avail_in = static_cast<uInt>(data.size());
        const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
        for (;;) {
            z_.next_out = out.data() + z_.total_out;
            z_.avail_out = static_cast<uInt>(out.size() - z_.total_out);
            const int rc = deflate(&z_, flush);
            if (rc == Z_STREAM_ERROR) throw std::bad_alloc();
            if (last ? rc == Z_STREAM_END : (z_.avail_in == 0 && z_.avail_out != 0)) break;
            out.resize(out.size() * 2);
        }
        out.resize(z_.total_out);
    }

private:
    z_stream z_{};
};

// Each thread keeps its deflate states: zlib's are a few hundred KiB,
// and set up afresh for every band they cost more than the search.
RawDeflate& deflaterFor(int level, int strategy) {
    struct Kept {
        int level;
        int strategy;
        std::unique_ptr<RawDeflate> deflater;
    };
    std::vector<Kept>& kept = sys_perThread([] { return std::vector<Kept>(); });
    for (Kept& k : kept)
        if (k.level == level && k.strategy == strategy) {
            k.deflater->reset();
            return *k.deflater;
        }
    kept.push_back({level, strategy, std::make_unique<RawDeflate>(level, strategy)});
    return *kept.back().deflater;
}

void deflateWith(int level, int strategy, const std::vector<std::uint8_t>& data,
                 const std::vector<std::uint8_t>& dictionary, bool last, std::vector<std::uint8_t>& out) {
    deflaterFor(level, strategy).compress(data, dictionary, last, out);
}

// Rows behind their filter bytes: coded as literals and runs, and also searched
// where asked or where runs shrink them well, the smaller kept.
void deflateRows(const std::vector<std::uint8_t>& filtered, int searchLevel, bool searchAnyway, bool last,
                 std::vector<std::uint8_t>& out) {
    out.clear();
    deflate_runsAndLiterals(filtered.data(), filtered.size(), last, out);
    if (!searchAnyway && out.size() * kRepetitiveRatio >= filtered.size()) return;
    const std::vector<std::uint8_t> none;
    std::vector<std::uint8_t> searched;
    deflateWith(searchLevel, Z_DEFAULT_STRATEGY, filtered, none, last, searched);
    if (searched.size() < out.size()) out.swap(searched);
}

class Libdeflate {
public:
    explicit Libdeflate(int level) : c_(libdeflate_alloc_compressor(level)) {
        if (!c_) throw std::bad_alloc();
    }
    ~Libdeflate() { libdeflate_free_compressor(c_); }
    Libdeflate(const Libdeflate&) = delete;
    Libdeflate& operator=(const Libdeflate&) = delete;

    // Raw deflate, always ended by a last block.
    void compress(const std::vector<std::uint8_t>& data, std::vector<std::uint8_t>& out) {
        out.resize(libdeflate_deflate_compress_bound(c_, data.size()));
        const std::size_t n = libdeflate_deflate_compress(c_, data.data(), data.size(), out.data(), out.size());
        if (n == 0) throw std::bad_alloc();  // only when out is short of the bound
        out.resize(n);
    }

private:
    libdeflate_compressor* c_;
};

// A stream of one band is in one buffer, as libdeflate takes it: its
// strongest level often codes small images in fewer bytes than zlib's.
void tryLibdeflate(const std::vector<std::uint8_t>& data, std::vector<std::uint8_t>& best) {
    Libdeflate compressor(kLibdeflateLevel);
    std::vector<std::uint8_t> out;
    compressor.compress(data, out);
    if (out.size() < best.size()) best.swap(out);
}

// libdeflate's decompressor checks what its compressor wrote: on palette
// pages it inflates a band in a tenth of the time zlib's inflate takes.
bool inflatesTo(const std::vector<std::uint8_t>& deflated, const std::vector<std::uint8_t>& rows,
                std::vector<std::uint8_t>& scratch) {
    struct Decompressor {
        libdeflate_decompressor* d = libdeflate_alloc_decompressor();
        ~Decompressor() { libdeflate_free_decompressor(d); }
    };
    Decompressor& decompressor = sys_perThread([] { return Decompressor(); });
    if (!decompressor.d) throw std::bad_alloc();
    scratch.resize(rows.size());
    std::size_t inflated = 0;
    const libdeflate_result result = libdeflate_deflate_decompress(decompressor.d, deflated.data(), deflated.size(),
                                                                   scratch.data(), scratch.size(), &inflated);
    return result == LIBDEFLATE_SUCCESS && inflated == rows.size() &&
           std::equal(rows.begin(), rows.end(), scratch.begin());
}

// Rows as they are, of all but the smallest images: libdeflate, which
// takes no dictionary (a few hundred bytes a band) and always ends with a
// last block, made to continue unless the band is the last. Should its
// stream not inflate back to the rows, zlib codes the band instead.
void deflatePlainRows(const FlateBand& band, std::vector<std::uint8_t>& scratch, std::vector<std::uint8_t>& out) {
    // Kept by each thread, as zlib's states are: a few hundred KiB to set up.
    Libdeflate& compressor = sys_perThread([] { return Libdeflate(kPlainLevel); });
    compressor.compress(band.rows, out);
    if (flate_joinBand(out, band.rows, band.last, scratch)) return;
    deflateWith(kFlateLevel, Z_DEFAULT_STRATEGY, band.rows, band.dictionary, band.last, out);
}

// The threads that compress bands, shared by every stream of the process:
// one a core, started on first use and kept to the end.
class BandPool {
public:
    static BandPool& instance() {
        static BandPool* pool = new BandPool;  // never destroyed: its threads run to the end
        return *pool;
    }

    std::size_t threads() const { return threads_; }

    std::future<CompressedBand> run(FlateBand band) {
        auto task = std::make_shared<std::packaged_task<CompressedBand()>>(
            [b = std::make_shared<FlateBand>(std::move(band))] { return flate_compressBand(std::move(*b)); });
        std::future<CompressedBand> result = task->get_future();
        {
            const std::lock_guard lock(mutex_);
            tasks_.push_back(std::move(task));
        }
        wake_.notify_one();
        return result;
    }

private:
    BandPool() {
        const unsigned cores = sys_coreCount();
        for (unsigned i = 0; i < cores; ++i) {
            try {
                std::thread(&BandPool::work, this).detach();
                ++threads_;
            } catch (const std::system_error&) {
                break;  // fewer threads, or none: bands are then compressed by their writers
            }
        }
    }

    void work() {
        for (;;) {
            std::shared_ptr<std::packaged_task<CompressedBand()>> task;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return !tasks_.empty(); });
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            (*task)();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::shared_ptr<std::packaged_task<CompressedBand()>>> tasks_;
    std::size_t threads_ = 0;
};

// Band-sized buffers left by finished bands, for the next ones of any
// stream: fresh megabytes cost a page fault every 4 KiB.
class SpareBuffers {
public:
    static SpareBuffers& instance() {
        static SpareBuffers* spares = new SpareBuffers;  // outlives the pool's threads
        return *spares;
    }

    std::vector<std::uint8_t> take() {
        const std::lock_guard lock(mutex_);
        if (kept_.empty()) return {};
        std::vector<std::uint8_t> buffer = std::move(kept_.back());
        kept_.pop_back();
        return buffer;
    }

    void give(std::vector<std::uint8_t>&& buffer) {
        if (buffer.capacity() == 0) return;
        const std::lock_guard lock(mutex_);
        if (kept_.size() < kMaxKept) kept_.push_back(std::move(buffer));
    }

private:
    // Enough for every band in flight on a few streams at once.
    static constexpr std::size_t kMaxKept = 16;
    std::mutex mutex_;
    std::vector<std::vector<std::uint8_t>> kept_;
};

std::future<CompressedBand> readyBand(CompressedBand band) {
    std::promise<CompressedBand> done;
    done.set_value(std::move(band));
    return done.get_future();
}

}  // namespace

bool flate_joinBand(std::vector<std::uint8_t>& deflated, const std::vector<std::uint8_t>& rows, bool last,
                    std::vector<std::uint8_t>& scratch) {
    const std::optional<DeflateLastBlock> block = deflate_findLastBlock(deflated.data(), deflated.size());
    if (!block || block->bytes != rows.size() || !inflatesTo(deflated, rows, scratch)) return false;
    if (!last) deflate_continueAfter(deflated, *block);
    return true;
}

CompressedBand flate_compressBand(FlateBand band) {
    const int searchLevel = band.imageBytes <= kFlateSmallImage ? kSmallLevel : kFlateLevel;
    const bool oneBuffer = band.whole && band.imageBytes <= kFlateSmallImage;
    CompressedBand out;
    out.bytes = std::move(band.packed);
    // Raw deflate keeps no checksum: the stream's is combined from these.
    const auto checksum = [&](const std::vector<std::uint8_t>& data) {
        out.adler = adler32_z(adler32(0, nullptr, 0), data.data(), data.size());
        out.inflatedBytes = data.size();
    };
    if (band.predict) {
        // Predicted bands start afresh: their rows are filtered here, so
        // the filtered bytes before them are not at hand.
        const bool small = band.imageBytes <= kFlateSearchedImage;
        png_filterRows(band.format, band.above, band.rows, band.filtered);
        deflateRows(band.filtered, searchLevel, small, band.last, out.bytes);
        if (oneBuffer) tryLibdeflate(band.filtered, out.bytes);
        if (small) {
            // Drawings with few colours can do better with no filter at all.
            std::vector<std::uint8_t> unfiltered, packed;
            png_unfilteredRows(band.format, band.rows, unfiltered);
            deflateRows(unfiltered, searchLevel, true, band.last, packed);
            if (oneBuffer) tryLibdeflate(unfiltered, packed);
            if (packed.size() < out.bytes.size()) {
                band.filtered.swap(unfiltered);
                out.bytes.swap(packed);
            }
        }
        checksum(band.filtered);
    } else {
        checksum(band.rows);
        if (band.imageBytes > kFlateSmallImage) {
            // The filtered rows' buffer, idle here, takes the check's inflated bytes.
            deflatePlainRows(band, band.filtered, out.bytes);
        } else {
            deflateWith(searchLevel, Z_DEFAULT_STRATEGY, band.rows, band.dictionary, band.last, out.bytes);
        }
        if (band.imageBytes <= kFlateSearchedImage) {
            // Runs of one index or one packed byte can code shorter as runs.
            std::vector<std::uint8_t> runs;
            deflateWith(kFlateLevel, Z_RLE, band.rows, band.dictionary, band.last, runs);
            if (runs.size() < out.bytes.size()) out.bytes.swap(runs);
        }
        if (oneBuffer) tryLibdeflate(band.rows, out.bytes);
    }
    out.spentRows = std::move(band.rows);
    out.spentFiltered = std::move(band.filtered);
    return out;
}

FlateBandWriter::FlateBandWriter(ByteSink& out)
    : out_(out), maxRunning_(sys_coreCount()), adler_(adler32(0, nullptr, 0)) {}

// Bands still running are waited for by their futures' destructors.
FlateBandWriter::~FlateBandWriter() = default;

void FlateBandWriter::submit(FlateBand band) {
    if (!started_) {
        out_.write(kZlibHeader, sizeof kZlibHeader);
        started_ = true;
    }
    while (running_.size() >= maxRunning_) writeOldest();
    band.filtered = spareBuffer();
    band.packed = spareBuffer();
    if (band.last && running_.empty()) {
        // Nothing to overlap with: compressed here, without a thread.
        running_.push_back(readyBand(flate_compressBand(std::move(band))));
        return;
    }
    BandPool& pool = BandPool::instance();
    // Without threads the band is compressed here, to the same bytes.
    running_.push_back(pool.threads() > 0 ? pool.run(std::move(band)) : readyBand(flate_compressBand(std::move(band))));
}

std::vector<std::uint8_t> FlateBandWriter::spareBuffer() { return SpareBuffers::instance().take(); }

void FlateBandWriter::finish() {
    while (!running_.empty()) writeOldest();
    const std::uint8_t trailer[4] = {static_cast<std::uint8_t>(adler_ >> 24), static_cast<std::uint8_t>(adler_ >> 16),
                                     static_cast<std::uint8_t>(adler_ >> 8), static_cast<std::uint8_t>(adler_)};
    out_.write(trailer, sizeof trailer);
}

void FlateBandWriter::writeOldest() {
    CompressedBand band = running_.front().get();
    running_.pop_front();
    adler_ = adler32_combine(adler_, band.adler, static_cast<z_off_t>(band.inflatedBytes));
    out_.write(band.bytes.data(), band.bytes.size());
    for (auto* spent : {&band.bytes, &band.spentRows, &band.spentFiltered}) SpareBuffers::instance().give(std::move(*spent));
}

}  // namespace pagevane
