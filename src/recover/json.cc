// json.cc -- a recovery as the page takes it: one JSON object whose byte
// strings keep every byte as one character, so that cp932 names and lines
// come through unchanged.
#include <initializer_list>

#include "recover/recover.h"

namespace recover {

namespace {

std::string bytes_json(std::string_view bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string json = "\"";
  for (const char c : bytes) {
    // Where char is signed, a byte such as 0x83 would be negative and index kHex out of its
    // bounds.
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '"' || byte == '\\') {
      json += '\\';
      json += c;
    } else if (byte < 0x20 || byte >= 0x7F) {
      json += "\\u00";
      json += kHex[byte >> 4];
      json += kHex[byte & 15];
    } else {
      json += c;
    }
  }
  return json + "\"";
}

std::string numbers_json(std::initializer_list<int> numbers) {
  std::string json = "[";
  for (const int number : numbers) {
    // A size above 1 means a number already follows the bracket; an empty list gives [].
    if (json.size() > 1) json += ',';
    json += std::to_string(number);
  }
  return json += ']';
}

std::string answers_json(const Answers& answers) {
  std::string json = "{\"backgroundImage\":" + bytes_json(answers.background_image) +
                     ",\"piecesImage\":" + bytes_json(answers.pieces_image) + ",\"pieces\":[";
  for (size_t k = 0; k < answers.pieces.size(); ++k) {
    const Answers::Piece& piece = answers.pieces[k];
    if (k > 0) json += ',';
    json += numbers_json({piece.left, piece.top, piece.right, piece.bottom});
  }
  json += "],\"saveAreas\":{\"automatic\":" + std::string(answers.save_areas_automatic ? "true" : "false") +
          ",\"corners\":[" + numbers_json({answers.save_x[0], answers.save_y[0]}) + "," +
          numbers_json({answers.save_x[1], answers.save_y[1]}) + "]},\"path\":";
  // The path object has one key, line or points, and the page can tell the two kinds of path apart
  // by it.
  if (answers.path_is_line) {
    const Line& line = answers.line;
    json += "{\"line\":{\"start\":" + numbers_json({line.start_x, line.start_y}) +
            ",\"end\":" + numbers_json({line.end_x, line.end_y}) +
            ",\"divisions\":" + std::to_string(line.divisions) + "}}";
  } else {
    json += "{\"points\":[";
    for (size_t n = 0; n < answers.points.size(); ++n) {
      if (n > 0) json += ',';
      json += numbers_json({answers.points[n].x, answers.points[n].y});
    }
    json += "]}";
  }
  return json + ",\"stepCommand\":" + bytes_json(answers.step_command) + "}";
}

// The names go into the JSON without escaping, so they must hold no quote or backslash. The
// default takes in the kind departure_of leaves unset, where the line's text differs.
const char* kind_name(Departure::Kind kind) {
  switch (kind) {
    case Departure::Kind::line_end: return "line-end";
    case Departure::Kind::ends_early: return "ends-early";
    case Departure::Kind::goes_on: return "goes-on";
    default: return "text";
  }
}

}  // namespace

std::string recovery_json(const Recovery& recovery) {
  // These members have no braces of their own, since they stand at the top level of a recovered
  // scene but inside nearest otherwise. Coordinates are null for a line, which has no coordinate
  // file, as distinct from an empty file's "".
  std::string files = "\"replies\":" + bytes_json(recovery.replies) + ",\"coordinates\":" +
                      (recovery.answers.path_is_line ? std::string("null")
                                                     : bytes_json(recovery.coordinates)) +
                      ",\"scene\":" + answers_json(recovery.answers);
  if (recovery.recovered) return "{\"recovered\":true," + files + "}";
  const Departure& departure = recovery.departure;
  return "{\"recovered\":false,\"departure\":{\"line\":" + std::to_string(departure.line) +
         ",\"kind\":\"" + kind_name(departure.kind) + "\",\"expected\":" +
         bytes_json(departure.expected) + ",\"found\":" + bytes_json(departure.found) +
         ",\"why\":" + bytes_json(departure.why) + "},\"nearest\":{" + files + "}}";
}

}  // namespace recover
