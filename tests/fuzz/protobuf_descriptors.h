#pragma once

// The descriptors the protobuf target decodes with; the seeding step encodes its corpus with them.

#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/text_format.h>

#include <cstdlib>
#include <string>

namespace morvane::fuzz {

#define FIELD(name, number, label, type) \
  "field { name: '" name "' number: " #number " label: LABEL_" #label " type: TYPE_" #type " "

// A proto3 file with every kind the codec converts (nesting, recursion, maps, oneofs, enums,
// 64-bit integers, bytes) and a proto2 file with defaults and a required field.
inline const char* const kFiles[] = {
    "name: 'cards.proto' package: 'game' syntax: 'proto3' "
    "enum_type { name: 'Suit' value { name: 'CLUBS' number: 0 } value { name: 'HEARTS' number: 1 }"
    "  value { name: 'SPADES' number: 2 } } "
    "message_type { name: 'Card' " FIELD("number", 1, OPTIONAL, INT32) "} "
    FIELD("suit", 2, OPTIONAL, ENUM) "type_name: '.game.Suit' } } "
    "message_type { name: 'Node' " FIELD("next", 1, OPTIONAL, MESSAGE) "type_name: '.game.Node' } "
    FIELD("label", 2, OPTIONAL, STRING) "} }",
    "name: 'hand.proto' package: 'game' syntax: 'proto3' dependency: 'cards.proto' "
    "message_type { name: 'Hand' "
    FIELD("owner", 1, OPTIONAL, STRING) "} "
    FIELD("cards", 2, REPEATED, MESSAGE) "type_name: '.game.Card' } "
    FIELD("scores", 3, REPEATED, MESSAGE) "type_name: '.game.Hand.ScoresEntry' } "
    FIELD("big", 4, OPTIONAL, INT64) "} "
    FIELD("blob", 5, OPTIONAL, BYTES) "} "
    FIELD("marks", 6, REPEATED, INT32) "} "
    FIELD("best", 7, OPTIONAL, MESSAGE) "type_name: '.game.Card' } "
    FIELD("ratio", 8, OPTIONAL, DOUBLE) "} "
    FIELD("done", 9, OPTIONAL, BOOL) "} "
    FIELD("small", 10, OPTIONAL, UINT64) "} "
    FIELD("coupon", 11, OPTIONAL, STRING) "oneof_index: 0 } "
    FIELD("coins", 12, OPTIONAL, INT32) "oneof_index: 0 } "
    FIELD("signed", 13, OPTIONAL, SINT64) "} "
    FIELD("fixed", 14, OPTIONAL, FIXED32) "} "
    FIELD("weight", 15, OPTIONAL, FLOAT) "} "
    FIELD("suits", 16, REPEATED, ENUM) "type_name: '.game.Suit' } "
    "oneof_decl { name: 'prize' } "
    "nested_type { name: 'ScoresEntry' options { map_entry: true } "
    FIELD("key", 1, OPTIONAL, STRING) "} " FIELD("value", 2, OPTIONAL, INT32) "} } }",
    "name: 'legacy.proto' package: 'old' syntax: 'proto2' "
    "message_type { name: 'Settings' " FIELD("level", 1, OPTIONAL, INT32) "default_value: '7' } "
    FIELD("title", 2, OPTIONAL, STRING) "default_value: 'bingo' } "
    FIELD("id", 3, REQUIRED, INT32) "} }",
};

#undef FIELD

inline const char* const kMessageTypes[] = {"game.Hand", "game.Node", "old.Settings", "game.Card"};

// The files above as a serialized FileDescriptorSet, as `pb.load` takes it.
inline std::string descriptorSet() {
  google::protobuf::FileDescriptorSet set;
  for (const char* text : kFiles) {
    if (!google::protobuf::TextFormat::ParseFromString(text, set.add_file())) std::abort();
  }
  return set.SerializeAsString();
}

}  // namespace morvane::fuzz
