// The ByteBuffer reader over hostile bytes: the input's head is a list of reads, its tail the
// buffer. A read that fails throws and consumes nothing; what the reads took, written again by
// a writer, gives the bytes they consumed.

#include <algorithm>
#include <string>

#include "src/frame/byte_buffer.h"
#include "tests/fuzz/fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t readCount = std::min<std::size_t>(data[0] % 32, size - 1);
  const std::uint8_t* reads = data + 1;
  const std::string content(morvane::fuzz::textOf(data + 1 + readCount, size - 1 - readCount));
  morvane::ByteBuffer reader(content);
  morvane::ByteBuffer writer;
  for (std::size_t i = 0; i < readCount; ++i) {
    const std::size_t before = reader.Position();
    try {
      switch (reads[i] % 8) {
        case 0:
          writer.WriteByte(reader.ReadByte());
          break;
        case 1:
          writer.WriteShort(reader.ReadShort());
          break;
        case 2:
          writer.WriteInt(reader.ReadInt());
          break;
        case 3:
          writer.WriteLong(reader.ReadLong());
          break;
        case 4:
          writer.WriteFloat(reader.ReadFloat());
          break;
        case 5:
          writer.WriteDouble(reader.ReadDouble());
          break;
        case 6:
          writer.WriteString(reader.ReadString());
          break;
        case 7:
          writer.WriteBytes(reader.ReadBytes());
          break;
      }
    } catch (const morvane::ByteBufferError&) {
      FUZZ_CHECK(reader.Position() == before);
    }
    FUZZ_CHECK(reader.Position() + reader.Remaining() == content.size());
  }
  FUZZ_CHECK(writer.ToBytes() == content.substr(0, reader.Position()));
  reader.Close();
  try {
    reader.ReadByte();
    FUZZ_CHECK(!"a closed buffer reads nothing");
  } catch (const morvane::ByteBufferError&) {
  }
  return 0;
}
