/*
 * Pins down the byte layout of ByteBuffer and its error rules. Integers and length prefixes are
 * stored low byte first, floats and doubles high byte first; strings have a two-byte length, byte
 * arrays a four-byte one. A buffer made without arguments writes and one made from bytes reads,
 * and each refuses the other's calls.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "src/frame/byte_buffer.h"

namespace morvane {
namespace {

std::string hex(const std::string& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  // The bytes are taken as unsigned char because a negative char shifted right would give a
  // negative index. 0xC3 splits into 12 and 3, printed as C3.
  for (unsigned char c : bytes) {
    if (!out.empty()) out.push_back(' ');
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

TEST(ByteBuffer, WritesTheWireLayout) {
  struct Case {
    const char* what;
    void (*write)(ByteBuffer&);
    const char* bytes;
  };
  // The string case holds one character of two UTF-8 bytes, and its prefix is 02 00: lengths count
  // bytes, not characters.
  const Case cases[] = {
      {"string", [](ByteBuffer& b) { b.WriteString("\xC3\xA9"); }, "02 00 C3 A9"},
      {"float", [](ByteBuffer& b) { b.WriteFloat(1.0f); }, "3F 80 00 00"},
      {"double", [](ByteBuffer& b) { b.WriteDouble(-2.0); }, "C0 00 00 00 00 00 00 00"},
      {"int", [](ByteBuffer& b) { b.WriteInt(1); }, "01 00 00 00"},
      {"negative int", [](ByteBuffer& b) { b.WriteInt(-2); }, "FE FF FF FF"},
      {"short", [](ByteBuffer& b) { b.WriteShort(0xBEEF); }, "EF BE"},
      {"long", [](ByteBuffer& b) { b.WriteLong(0x0102030405060708); }, "08 07 06 05 04 03 02 01"},
      {"byte", [](ByteBuffer& b) { b.WriteByte(0xFF); }, "FF"},
      {"bytes", [](ByteBuffer& b) { b.WriteBytes(std::string("\0\1", 2)); }, "02 00 00 00 00 01"},
      {"buffer", [](ByteBuffer& b) { b.WriteBuffer(""); }, "00 00 00 00"},
  };
  for (const Case& c : cases) {
    ByteBuffer buffer;
    c.write(buffer);
    EXPECT_EQ(hex(buffer.ToBytes()), c.bytes) << c.what;
  }
}

TEST(ByteBuffer, ReadsBackWhatWasWritten) {
  ByteBuffer writer;
  writer.WriteByte(7);
  writer.WriteShort(65535);
  writer.WriteInt(std::numeric_limits<std::int32_t>::min());
  writer.WriteLong(-5);
  writer.WriteFloat(3.5f);
  writer.WriteDouble(std::nan(""));
  writer.WriteString("h\xC3\xA9llo");
  // The length is passed explicitly, since a string built from the bare literal would end at its
  // first zero byte.
  writer.WriteBytes(std::string("\0a\0", 3));
  writer.WriteBuffer("lua");
  writer.Flush();

  // The layout has no type marks, so the reads must follow the order of the writes exactly. Zero
  // bytes remaining at the end shows that the sizes agree.
  ByteBuffer reader(writer.ToBytes());
  EXPECT_TRUE(reader.IsReader());
  EXPECT_EQ(reader.ReadByte(), 7);
  EXPECT_EQ(reader.ReadShort(), 65535);
  EXPECT_EQ(reader.ReadInt(), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(reader.ReadLong(), -5);
  EXPECT_EQ(reader.ReadFloat(), 3.5f);
  EXPECT_TRUE(std::isnan(reader.ReadDouble()));
  EXPECT_EQ(reader.ReadString(), "h\xC3\xA9llo");
  EXPECT_EQ(reader.ReadBytes(), std::string("\0a\0", 3));
  EXPECT_EQ(reader.ReadBuffer(), "lua");
  EXPECT_EQ(reader.Remaining(), 0u);
}

TEST(ByteBuffer, MisuseIsAClearErrorAndConsumesNothing) {
  ByteBuffer reader(std::string("\x05\x00\x41\x42", 4));  // a text claiming 5 bytes, 2 present
  EXPECT_THROW(reader.ReadString(), ByteBufferError);
  // The failed read also gives back the two length bytes, which is why they can be read again as
  // the short 5. ReadInt then fails with two bytes left, and ReadByte moves to offset 3, the
  // offset named in the message below.
  EXPECT_EQ(reader.Position(), 0u);
  EXPECT_EQ(reader.ReadShort(), 5);
  EXPECT_THROW(reader.ReadInt(), ByteBufferError);
  EXPECT_EQ(reader.ReadByte(), 0x41);
  try {
    reader.ReadLong();
    FAIL() << "read past the end";
  } catch (const ByteBufferError& e) {
    EXPECT_STREQ(e.what(), "ByteBuffer.ReadLong: needs 8 bytes at offset 3, only 1 left");
  }

  // As a signed length these four bytes are -1, which must be refused before anything is consumed.
  ByteBuffer negative(std::string("\xFF\xFF\xFF\xFF", 4));
  EXPECT_THROW(negative.ReadBytes(), ByteBufferError);
  EXPECT_EQ(negative.Position(), 0u);

  ByteBuffer writer;
  EXPECT_THROW(writer.ReadByte(), ByteBufferError);
  EXPECT_THROW(reader.WriteByte(1), ByteBufferError);
  // A two-byte length ends at 65535, so 70000 bytes must be refused; cut to 16 bits the length
  // would read 4464. The writer stays usable after the error.
  EXPECT_THROW(writer.WriteString(std::string(70000, 'x')), ByteBufferError);
  writer.WriteInt(1);
  // Closing ends access to the content too, so the bytes have to be fetched with ToBytes before
  // Close.
  writer.Close();
  EXPECT_THROW(writer.WriteInt(2), ByteBufferError);
  EXPECT_THROW(writer.ToBytes(), ByteBufferError);
}

}  // namespace
}  // namespace morvane
