// Zip archives for the tests, written as the format lays them out; zlib
// deflates and sums them.
#include "harness/zip_writer.h"

#include <zlib.h>

#include <stdexcept>

namespace zelm::test {

namespace {

// Low byte first, as zip stores its numbers; bits above the low 16 are dropped. 0x0800 goes out as
// 00 08.
void Put16(std::string& out, std::uint32_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}

void Put32(std::string& out, std::uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}

std::string Deflated(const std::string& data) {
  // Zeroed, so zlib uses its own allocator.
  z_stream stream{};
  // The negative window size asks for raw deflate data, without the zlib header and checksum,
  // which a zip entry must not have.
  if (deflateInit2(&stream, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflateInit2");
  // Room for the worst case lets a single Z_FINISH call reach the end of the stream; the unused
  // tail is cut off below.
  std::string out(deflateBound(&stream, data.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  if (deflate(&stream, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

}  // namespace

std::string ZipBytes(const std::vector<ZipEntry>& entries) {
  std::string archive, central;
  for (const ZipEntry& entry : entries) {
    // Links and directories are stored even though `deflate` defaults to true.
    const bool deflate = entry.deflate && !entry.link && !entry.directory;
    const std::string packed = deflate ? Deflated(entry.data) : entry.data;
    // Summed over the unpacked bytes, not the packed ones.
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(entry.data.data()), static_cast<uInt>(entry.data.size())));
    // A declared size replaces only this field: the checksum and the packed size still describe
    // the real data.
    const std::uint32_t size = entry.declaredSize.value_or(static_cast<std::uint32_t>(entry.data.size()));
    const std::uint32_t flags = (entry.utf8 ? 0x0800 : 0) | (entry.encrypted ? 0x0001 : 0);
    // What both headers say of the entry, from "version needed" on.
    std::string common;
    Put16(common, 20);
    Put16(common, flags);
    Put16(common, deflate ? 8 : 0);
    Put16(common, 0);                // time: 00:00:00
    // Years count from 1980 in the top seven bits; 0x21 is month 1 shifted left by five, plus day
    // 1.
    Put16(common, (20 << 9) | 0x21); // date: 2000-01-01
    Put32(common, crc);
    Put32(common, static_cast<std::uint32_t>(packed.size()));
    Put32(common, size);
    Put16(common, static_cast<std::uint32_t>(entry.name.size()));
    Put16(common, 0);  // no extra field
    // Taken before the local header is appended, so the central record points at its signature.
    const auto offset = static_cast<std::uint32_t>(archive.size());
    Put32(archive, 0x04034b50);
    archive += common + entry.name + packed;

    const std::uint32_t mode = entry.link ? 0120777 : entry.directory ? 040755 : 0100644;
    Put32(central, 0x02014b50);
    Put16(central, (3 << 8) | 20);  // made by Unix
    central += common;
    Put16(central, 0);  // no comment
    Put16(central, 0);  // disk 0
    Put16(central, 0);  // internal attributes
    // The Unix mode sits in the upper half of the external attributes: 0100644 becomes 0x81A40000.
    Put32(central, mode << 16);
    Put32(central, offset);
    central += entry.name;
  }
  // Must be read before the directory is appended, while the archive holds only local entries.
  const auto centralAt = static_cast<std::uint32_t>(archive.size());
  archive += central;
  Put32(archive, 0x06054b50);
  Put16(archive, 0);
  Put16(archive, 0);
  Put16(archive, static_cast<std::uint32_t>(entries.size()));
  Put16(archive, static_cast<std::uint32_t>(entries.size()));
  Put32(archive, static_cast<std::uint32_t>(central.size()));
  Put32(archive, centralAt);
  Put16(archive, 0);
  return archive;
}

}  // namespace zelm::test
