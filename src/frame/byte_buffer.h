#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace morvane {

// A misuse of a byte buffer: a read past the end, a write to a reader, use after Close.
class ByteBufferError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A small binary writer or reader for script byte messages. Integers are little-endian; floats and
// doubles are written with their bytes reversed (big-endian). Texts carry a 16-bit byte count,
// byte blocks a 32-bit one. Bytes are held in std::string, as the scripts hold them.
// Misuse throws ByteBufferError; a failed read consumes nothing.
class ByteBuffer {
 public:
  ByteBuffer();                            // a writer
  explicit ByteBuffer(std::string bytes);  // a reader over the bytes

  bool IsReader() const { return reader_; }
  std::size_t Position() const { return position_; }
  std::size_t Remaining() const { return data_.size() - position_; }

  void WriteByte(std::uint8_t v);
  void WriteShort(std::uint16_t v);
  void WriteInt(std::int32_t v);
  void WriteLong(std::int64_t v);
  void WriteFloat(float v);
  void WriteDouble(double v);
  void WriteString(std::string_view text);  // at most 65535 bytes
  void WriteBytes(std::string_view bytes);
  void WriteBuffer(std::string_view luaBytes) { WriteBytes(luaBytes); }

  std::uint8_t ReadByte();
  std::uint16_t ReadShort();
  std::int32_t ReadInt();
  std::int64_t ReadLong();
  float ReadFloat();
  double ReadDouble();
  std::string ReadString();
  std::string ReadBytes();
  std::string ReadBuffer() { return ReadBytes(); }

  // Everything written so far (a reader gives its whole content).
  std::string ToBytes() const;
  void Flush();
  void Close();

 private:
  void requireWriter(const char* operation) const;
  std::string_view take(std::size_t count, const char* operation);
  void putLittle(std::uint64_t bits, int size);
  std::uint64_t getLittle(int size, const char* operation);

  std::string data_;
  std::size_t position_ = 0;
  bool reader_ = false;
  bool closed_ = false;
};

}  // namespace morvane
