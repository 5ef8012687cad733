// Writes seed inputs for the fuzz targets with the project's own writers: manifests and the Lua
// bundle list as the content build formats them, bundle files from the bundle writer, frames from
// the wire encoder and the client's request messages, protobuf bytes from the `pb` codec, byte
// buffers from the ByteBuffer writer. `./run fuzz --seed` adds what `morvane pack` writes and the
// JSON sources the fixtures hold.
//   fuzz_seed CORPUS-ROOT
// Each seed is CORPUS-ROOT/<target>/seed-<name>; existing seeds are replaced.

#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <lua.hpp>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/bundle/bundle_writer.h"
#include "luabind/protobuf/proto_codec.h"
#include "sdk/gameserver/client_codec.h"
#include "sdk/gameserver/protocol.h"
#include "sdk/gameserver/wire.h"
#include "src/content/manifest.h"
#include "src/frame/byte_buffer.h"
#include "src/util/string_parser.h"
#include "tests/fuzz/protobuf_descriptors.h"

namespace fs = std::filesystem;
namespace gameserver = morvane::sdk::gameserver;

namespace {

// Builds sample values in memory, serializes them with the project's encoders and stores the bytes
// in one folder per fuzz target. Seeds owns the output root and remembers write failures, while
// the bundle and protobuf steps report encoding failures through their return values. Several
// targets expect bytes ahead of the payload, such as a type selector, a piece size, a list of
// reads or a format line, and the seeding functions prepend them. main runs the steps in turn and
// merges the outcomes into one exit code.
class Seeds {
 public:
  explicit Seeds(fs::path root) : root_(std::move(root)) {}

  // Errors are latched in failed_ instead of returned, so callers can put many seeds in a row and
  // main checks once at the end. The flag is never cleared, and it also covers a file that could
  // not be opened.
  void put(const std::string& target, const std::string& name, const std::string& bytes) {
    const fs::path folder = root_ / target;
    fs::create_directories(folder);
    std::ofstream out(folder / ("seed-" + name), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) failed_ = true;
  }
  bool failed() const { return failed_; }

 private:
  fs::path root_;
  bool failed_ = false;
};

void seedManifests(Seeds& seeds) {
  const std::vector<morvane::ManifestEntry> entries = {
      {"common.brik", "0cc175b9c0f1b6a831c399e269772661", 4711, false},
      {"lua/lua_logic.brik", "92eb5ffee6ae2fec3ad71c777531578f", 388, true},
      {"scene_12/scene12.brik", "4a8a08f09d37b73795649038408b5f33", 330, false},
      {"PackageAssets", "8277e0910d750195b448797616e091ad", 0, false},
  };
  seeds.put("manifest", "files", morvane::formatManifest(entries));
  seeds.put("manifest", "one-line", morvane::formatManifestLine(entries[1]));
  seeds.put("scene_manifest", "scene-md5",
            morvane::formatManifest({entries[2]}, {{12, 3}, {7, 1}}));
  // No entries but one scene pair, so the output has to come from the second argument alone.
  seeds.put("scene_manifest", "trailer-only", morvane::formatManifest({}, {{12, 2}}));
  seeds.put("lua_bundle_list", "bundles",
            morvane::formatLuaBundleList({"lua/lua.brik", "lua/lua_logic.brik"}, "lua"));
  seeds.put("lua_bundle_list", "empty", morvane::formatLuaBundleList({}, "lua"));
}

// Returns false as soon as a bundle cannot be built or written; seeds already put stay in the
// corpus.
bool seedBundles(Seeds& seeds, const fs::path& scratch) {
  using morvane::engine::AssetKind;
  using morvane::engine::BundleWriter;
  // BundleWriter writes to a path, not to memory, so the bundle goes through a scratch file and is
  // read back as the seed's bytes. The scratch folder must exist before this runs.
  auto write = [&](const std::string& name, const BundleWriter& writer) {
    const fs::path file = scratch / (name + ".brik");
    if (!writer.write(file)) return false;
    std::ifstream in(file, std::ios::binary);
    seeds.put("bundle", name, std::string(std::istreambuf_iterator<char>(in), {}));
    return true;
  };
  BundleWriter ui;
  ui.add("Card", AssetKind::Template,
         R"({"name": "Card", "rect": {"size": [200, 300]},)"
         R"( "components": [{"type": "Image", "fields": {"sprite": "Icon"}}],)"
         R"( "children": [{"name": "Title", "position": [0, 120, 0]}]})");
  ui.add(
      "Button", AssetKind::Material,
      R"({"shader": "UI/Default", "floats": {"_Stencil": 1}, "vectors": {"_ClipRect": [0, 0, 1, 1]}})");
  // Store is passed explicitly here, while the two assets above use the writer's default, so one
  // bundle mixes both settings.
  ui.add("Words", AssetKind::Text, "hello\nworld\n", BundleWriter::Compression::Store);
  auto manifest = morvane::engine::BundleManifest::fromDirect(
      {{"ui.brik", {"common.brik"}}, {"common.brik", {}}});
  if (!manifest) return false;
  BundleWriter index;
  index.addManifest(manifest.value());
  BundleWriter empty;
  // The && chain stops at the first failed write, so later bundles are then not seeded.
  return write("ui", ui) && write("manifest", index) && write("empty", empty);
}

// One object with a value of each sort the encoder is fed here: text, raw bytes, integers, a
// fraction, a boolean, null, a nested object and a mixed array that ends in an empty one. It
// serves both as extension parameters and as a message of its own.
gameserver::Object everyKind() {
  gameserver::Object inner;
  inner.set("id", 7).set("name", "Tarnwick");
  gameserver::Object object;
  object.set("c", "bingo.call")
      .set("m", gameserver::Value::bytes(std::string("\x01\x02\xff", 3)))
      .set("small", 42)
      .set("big", static_cast<long long>(std::numeric_limits<std::int64_t>::max()))
      .set("ratio", 0.25)
      .set("done", true)
      .set("none", nullptr)
      .set("room", inner)
      .set("marks", gameserver::Array{1, 2.5, "three", gameserver::Array{}});
  return object;
}

void seedFrames(Seeds& seeds) {
  namespace protocol = gameserver::protocol;
  std::vector<gameserver::Object> messages;
  gameserver::Object hello;
  hello.set(std::string(protocol::key::kKind), std::string(protocol::kind::kHandshake));
  hello.set(std::string(protocol::key::kVersionKey), static_cast<long long>(protocol::kVersion));
  messages.push_back(hello);
  gameserver::Request login = gameserver::LoginRequest{"player", "secret", "Tarnwick", {}};
  gameserver::Request join = gameserver::JoinRoomRequest{"lobby"};
  gameserver::Request extension = gameserver::ExtensionRequest{"bingo.call", everyKind(), nullptr};
  // Pointers let the loop work on the three requests in place. One that cannot be turned into a
  // message is skipped, which shifts the numbers of the seeds after it.
  for (gameserver::Request* request : {&login, &join, &extension}) {
    auto message = gameserver::requestMessage(*request, nullptr);
    if (message) messages.push_back(std::move(message.value()));
  }
  messages.push_back(gameserver::byeMessage());
  messages.push_back(everyKind());

  std::string stream;
  // Typed-value targets get the bare body, the frame target the framed form. The piece size is i *
  // 7, so message 0 gets 0, message 1 gets 7 and message 5 gets 35. The frames are also collected
  // back to back in stream.
  for (std::size_t i = 0; i < messages.size(); ++i) {
    const std::string body = gameserver::wire::encodeBody(messages[i]);
    seeds.put("typed_values_client", "message-" + std::to_string(i), body);
    seeds.put("typed_values_devserver", "message-" + std::to_string(i), body);
    // The frame target's first byte is the size of the pieces the stream arrives in.
    seeds.put(
        "game_server_frame", "frame-" + std::to_string(i),
        std::string(1, static_cast<char>(i * 7)) + gameserver::wire::encodeFrame(messages[i]));
    gameserver::wire::appendFrame(messages[i], stream);
  }
  // All frames in one input, with piece size 3, so frame boundaries need not line up with the
  // pieces.
  seeds.put("game_server_frame", "stream", std::string(1, '\x03') + stream);
}

bool seedProtobuf(Seeds& seeds) {
  // Declared before the codec, so the codec is destroyed first and the Lua state is closed after
  // it.
  const std::unique_ptr<lua_State, void (*)(lua_State*)> state(luaL_newstate(), lua_close);
  lua_State* L = state.get();
  morvane::luabind::protobuf::ProtoCodec codec;
  // load's result is truthy on failure, the reverse of encode below.
  if (codec.load(morvane::fuzz::descriptorSet())) return false;
  // Tables in Lua's own syntax, one per message type of the target (its first byte % 4).
  const char* const tables[] = {
      "return {owner = 'ann', cards = {{number = 7, suit = 'HEARTS'}, {number = 1}},"
      " scores = {round1 = 10, round2 = -3}, big = '9007199254740993', blob = '\\0\\1\\255',"
      " marks = {1, 2, 3}, best = {number = 12, suit = 'SPADES'}, ratio = 0.5, done = true,"
      " small = '18446744073709551615', coupon = 'FREE', signed = -5, fixed = 4000000000,"
      " weight = 1.5, suits = {'CLUBS', 'SPADES'}}",
      "return {label = 'a', next = {label = 'b', next = {label = 'c'}}}",
      "return {id = 3, level = 9, title = 'bingo'}",
      "return {number = 5, suit = 'CLUBS'}",
  };
  for (int type = 0; type < 4; ++type) {
    // On success the chunk leaves its table on top of the stack, where encode reads it at index
    // -1.
    if (luaL_dostring(L, tables[type]) != 0) return false;
    std::string bytes, error;
    if (!codec.encode(L, codec.message(morvane::fuzz::kMessageTypes[type]), -1, &bytes, &error)) {
      std::fprintf(stderr, "fuzz_seed: %s: %s\n", morvane::fuzz::kMessageTypes[type],
                   error.c_str());
      return false;
    }
    // Drops the table so the stack does not grow from one type to the next.
    lua_settop(L, 0);
    seeds.put("protobuf", morvane::fuzz::kMessageTypes[type],
              std::string(1, static_cast<char>(type)) + bytes);
    // The same bytes with numbered enums, no defaults and 64-bit texts.
    seeds.put("protobuf", std::string(morvane::fuzz::kMessageTypes[type]) + "-options",
              std::string(1, static_cast<char>(type | 4 | 8 | 16)) + bytes);
  }
  // The lead byte 255 lies outside the loop's range, whose highest value is 3 | 28 = 31.
  seeds.put("protobuf", "descriptor-set", "\xff" + morvane::fuzz::descriptorSet());
  return true;
}

void seedByteBuffers(Seeds& seeds) {
  morvane::ByteBuffer writer;
  writer.WriteByte(200);
  writer.WriteShort(65000);
  writer.WriteInt(-123456);
  writer.WriteLong(1234567890123LL);
  writer.WriteFloat(1.5f);
  writer.WriteDouble(-2.25);
  writer.WriteString("Tarnwick");
  // The explicit length is needed because the literal starts with a zero byte, which would
  // otherwise end the string at once.
  writer.WriteBytes(std::string("\0\x01\x02", 3));
  // The reads, one per value above in the order written, then the buffer.
  const std::string reads = {8, 0, 1, 2, 3, 4, 5, 6, 7};
  seeds.put("byte_buffer", "every-kind", reads + writer.ToBytes());
  morvane::ByteBuffer texts;
  texts.WriteString("");
  texts.WriteString(std::string(300, 'x'));
  // Three string reads (code 6) against two written strings, so the last one asks for data past
  // the end. The 300-character text has a length that does not fit in one byte.
  seeds.put("byte_buffer", "texts", std::string{3, 6, 6, 6} + texts.ToBytes());
}

// These inputs share one shape: a first line with the format, a newline, then the payload.
void seedValues(Seeds& seeds) {
  morvane::LooseValue map = morvane::LooseValue::object();
  map["coins"] = 120;
  map["name"] = "ann";
  map["ratio"] = 0.75;
  map["vip"] = true;
  map["items"] = morvane::LooseValue::array({1, "two", nullptr});
  seeds.put("value_parsers", "dict", "{0}\n" + morvane::StringParser::Dict2String(map));
  morvane::LooseValue list = morvane::LooseValue::array({12.5, "text", true, 3000000000LL, map});
  // Indices 0 to 4 match the five list elements. The line mixes widths, alignment, escaped braces
  // and specifiers, including D on the fraction 12.5 and X8 on 3000000000, which exceeds a signed
  // 32-bit integer.
  seeds.put("value_parsers", "format",
            "{0,8:F2}|{1,-6}|{2}|{3:N0}|{4}|{{x}}|{0:E3}|{3:X8}|{0:D}\n" + list.dump());
  seeds.put("value_parsers", "custom-numeric", "Z00KQ\n" + list.dump());
  seeds.put("value_parsers", "double",
            "{0}\n" + std::string("\x9a\x99\x99\x99\x99\x99\xb9\x3f", 8));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seed CORPUS-ROOT\n");
    return 64;
  }
  Seeds seeds{fs::path(argv[1])};
  // The process id keeps parallel runs from sharing a scratch folder.
  const fs::path scratch = fs::temp_directory_path() / ("fuzz_seed-" + std::to_string(::getpid()));
  fs::create_directories(scratch);
  seedManifests(seeds);
  const bool bundles = seedBundles(seeds, scratch);
  // Safe to delete here because the bundle bytes have already been copied into the corpus.
  fs::remove_all(scratch);
  seedFrames(seeds);
  const bool protobuf = seedProtobuf(seeds);
  seedByteBuffers(seeds);
  seedValues(seeds);
  // Failures are judged after all the steps have run, so a broken bundle writer does not keep the
  // other targets from being seeded.
  if (!bundles || !protobuf || seeds.failed()) {
    std::fprintf(stderr, "fuzz_seed: a writer failed (bundles %d, protobuf %d, files %d)\n",
                 bundles, protobuf, !seeds.failed());
    return 1;
  }
  return 0;
}
