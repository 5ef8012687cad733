/*
 * Packs values into a byte string and reads them back in the same order. Integers and length
 * counts are little-endian, whereas floats and doubles are big-endian, so both sides must use
 * matching calls. A buffer works in one direction, fixed by its constructor: empty for writing, or
 * over given bytes for reading. Misuse, short input and use after Close raise ByteBufferError.
 */
#include "src/frame/byte_buffer.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

namespace morvane {

ByteBuffer::ByteBuffer() = default;

ByteBuffer::ByteBuffer(std::string bytes) : data_(std::move(bytes)), reader_(true) {}

// Called before anything is appended, so a refused write leaves the data unchanged.
void ByteBuffer::requireWriter(const char* operation) const {
  if (closed_) throw ByteBufferError(std::string("ByteBuffer.") + operation + ": buffer is closed");
  if (reader_)
    throw ByteBufferError(std::string("ByteBuffer.") + operation +
                          ": buffer was made over bytes for reading");
}

// The reads all go through here. It throws before moving the position, so a failed take consumes
// nothing. The view points into data_ and must be copied or decoded before the buffer changes.
std::string_view ByteBuffer::take(std::size_t count, const char* operation) {
  if (closed_) throw ByteBufferError(std::string("ByteBuffer.") + operation + ": buffer is closed");
  if (!reader_)
    throw ByteBufferError(std::string("ByteBuffer.") + operation +
                          ": buffer was made empty for writing");
  if (count > Remaining())
    throw ByteBufferError(std::string("ByteBuffer.") + operation + ": needs " +
                          std::to_string(count) + " bytes at offset " + std::to_string(position_) +
                          ", only " + std::to_string(Remaining()) + " left");
  std::string_view bytes(data_.data() + position_, count);
  position_ += count;
  return bytes;
}

// Lowest byte first: 0x1234 with size 2 is stored as 34 12.
void ByteBuffer::putLittle(std::uint64_t bits, int size) {
  for (int i = 0; i < size; ++i) data_.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
}

std::uint64_t ByteBuffer::getLittle(int size, const char* operation) {
  std::string_view bytes = take(static_cast<std::size_t>(size), operation);
  std::uint64_t bits = 0;
  // The cast to unsigned char prevents sign extension; a byte of 0x80 could otherwise set all the
  // higher bits.
  for (int i = 0; i < size; ++i)
    bits |=
        static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]))
        << (8 * i);
  return bits;
}

void ByteBuffer::WriteByte(std::uint8_t v) {
  requireWriter("WriteByte");
  putLittle(v, 1);
}

void ByteBuffer::WriteShort(std::uint16_t v) {
  requireWriter("WriteShort");
  putLittle(v, 2);
}

void ByteBuffer::WriteInt(std::int32_t v) {
  requireWriter("WriteInt");
  putLittle(static_cast<std::uint32_t>(v), 4);
}

void ByteBuffer::WriteLong(std::int64_t v) {
  requireWriter("WriteLong");
  putLittle(static_cast<std::uint64_t>(v), 8);
}

void ByteBuffer::WriteFloat(float v) {
  requireWriter("WriteFloat");
  const auto bits = std::bit_cast<std::uint32_t>(v);
  // Highest byte first, unlike putLittle: 1.0f has the bits 3F800000 and is stored as 3F 80 00 00.
  for (int i = 3; i >= 0; --i) data_.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
}

void ByteBuffer::WriteDouble(double v) {
  requireWriter("WriteDouble");
  const auto bits = std::bit_cast<std::uint64_t>(v);
  for (int i = 7; i >= 0; --i) data_.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
}

void ByteBuffer::WriteString(std::string_view text) {
  requireWriter("WriteString");
  // The count is in bytes, not characters, with 65535 as the maximum. Testing before the count is
  // written avoids leaving a prefix without its text.
  if (text.size() > std::numeric_limits<std::uint16_t>::max())
    throw ByteBufferError("ByteBuffer.WriteString: " + std::to_string(text.size()) +
                          " bytes do not fit a 16-bit count");
  putLittle(text.size(), 2);
  data_.append(text);
}

void ByteBuffer::WriteBytes(std::string_view bytes) {
  requireWriter("WriteBytes");
  // The limit is the signed maximum because ReadBytes takes the count as signed and rejects
  // negative ones.
  if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
    throw ByteBufferError("ByteBuffer.WriteBytes: " + std::to_string(bytes.size()) +
                          " bytes do not fit a 32-bit count");
  putLittle(static_cast<std::uint32_t>(bytes.size()), 4);
  data_.append(bytes);
}

std::uint8_t ByteBuffer::ReadByte() {
  return static_cast<std::uint8_t>(getLittle(1, "ReadByte"));
}

std::uint16_t ByteBuffer::ReadShort() {
  return static_cast<std::uint16_t>(getLittle(2, "ReadShort"));
}

std::int32_t ByteBuffer::ReadInt() {
  // Going through the unsigned 32-bit type restores the sign: FF FF FF FF becomes -1.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(getLittle(4, "ReadInt")));
}

std::int64_t ByteBuffer::ReadLong() {
  return static_cast<std::int64_t>(getLittle(8, "ReadLong"));
}

float ByteBuffer::ReadFloat() {
  std::string_view bytes = take(4, "ReadFloat");
  std::uint32_t bits = 0;
  // Each step shifts the earlier bytes up, so the first byte read ends as the highest, matching
  // WriteFloat.
  for (char c : bytes) bits = (bits << 8) | static_cast<unsigned char>(c);
  return std::bit_cast<float>(bits);
}

double ByteBuffer::ReadDouble() {
  std::string_view bytes = take(8, "ReadDouble");
  std::uint64_t bits = 0;
  for (char c : bytes) bits = (bits << 8) | static_cast<unsigned char>(c);
  return std::bit_cast<double>(bits);
}

std::string ByteBuffer::ReadString() {
  // Remembered so that a short payload can be undone. With 05 00 and two more bytes, the count is
  // 5, the take fails and the position returns to the 05.
  const std::size_t start = position_;
  const auto count = static_cast<std::size_t>(getLittle(2, "ReadString"));
  try {
    return std::string(take(count, "ReadString"));
  } catch (const ByteBufferError&) {
    position_ = start;  // the count is not consumed either
    throw;
  }
}

std::string ByteBuffer::ReadBytes() {
  const std::size_t start = position_;
  const auto count =
      static_cast<std::int32_t>(static_cast<std::uint32_t>(getLittle(4, "ReadBytes")));
  // Must come before the cast to size_t, which would turn -1 into a huge count.
  if (count < 0) {
    position_ = start;
    throw ByteBufferError("ByteBuffer.ReadBytes: negative byte count " + std::to_string(count) +
                          " at offset " + std::to_string(start));
  }
  try {
    return std::string(take(static_cast<std::size_t>(count), "ReadBytes"));
  } catch (const ByteBufferError&) {
    position_ = start;
    throw;
  }
}

// Works for readers and writers alike and returns the whole content, including bytes already read.
std::string ByteBuffer::ToBytes() const {
  if (closed_) throw ByteBufferError("ByteBuffer.ToBytes: buffer is closed");
  return data_;
}

void ByteBuffer::Flush() {
  // Writes go straight to memory; nothing is pending.
}

void ByteBuffer::Close() {
  closed_ = true;
  // Swapping with an empty temporary gives up the storage, which clear() would normally keep.
  std::string().swap(data_);
  position_ = 0;
}

}  // namespace morvane
