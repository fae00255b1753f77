// libFuzzer target for the strict fax reader: the first bytes pick the
// coding scheme and the row width, the rest is the coded data. Every row the
// reader accepts is coded again as G4 and read back, and must come back
// with the same changing elements: what the reader takes, the writer can
// carry unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "pdf/byte_sink.h"
#include "tiff/fax_codes.h"

namespace {

constexpr std::uint32_t kMaxWidth = 4096;  // wide enough for every run length code
constexpr int kMaxRows = 2048;

using Row = std::vector<std::int32_t>;

std::vector<Row> readRows(const std::uint8_t* data, std::size_t size, std::uint32_t width, pagevane::FaxScheme scheme) {
    pagevane::FaxRowReader reader(data, size, width, scheme);
    std::vector<Row> rows;
    while (rows.size() < kMaxRows && reader.next())
        rows.emplace_back(reader.changes(), reader.changes() + reader.changeCount());
    return rows;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const auto scheme = static_cast<pagevane::FaxScheme>(data[0] % 4);
    const std::uint32_t width = 1 + ((std::uint32_t{data[1]} << 8 | data[2]) % kMaxWidth);
    const std::vector<Row> rows = readRows(data + 3, size - 3, width, scheme);
    if (rows.empty()) return 0;

    pagevane::StringSink coded;
    pagevane::FaxG4Writer writer(coded, width);
    for (const Row& row : rows) writer.writeRow(row.data(), row.size());
    writer.finish();

    const auto* bytes = reinterpret_cast<const std::uint8_t*>(coded.bytes.data());
    const std::vector<Row> again = readRows(bytes, coded.bytes.size(), width, pagevane::FaxScheme::G4);
    if (again.size() < rows.size()) std::abort();
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (again[i] != rows[i]) std::abort();
    return 0;
}
