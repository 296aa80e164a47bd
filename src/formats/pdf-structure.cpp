// SPDX-License-Identifier: Apache-2.0
#include "formats/pdf-structure.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// ---- Limits ------------------------------------------------------------------

// Where "startxref" is looked for, and how much is read from the file at a time.
constexpr std::size_t kTailBytes = 8 * 1024;
constexpr std::size_t kWindowBytes = 16 * 1024;
// Per object.
constexpr int kMaxDepth = 32;                      // nested arrays and dictionaries
constexpr std::size_t kMaxTokenLength = 1024;      // of a name, number or keyword
constexpr int kMaxReferenceHops = 8;               // a reference that names a reference
constexpr std::size_t kMaxStreamBytes = 32 << 20;  // decoded from one stream
// Per count, over all sections and objects read.
constexpr int kMaxSections = 256;
constexpr int kMaxObjectReads = 64;

struct Budget {
  std::size_t tokens = 1 << 22;
  std::uint64_t lexedBytes = 64 << 20;   // bytes looked at by the lexer
  std::size_t values = 1 << 19;          // kept from parsed objects
  std::size_t subsections = 1 << 16;     // of classic tables
  std::uint64_t inflated = 96 << 20;     // bytes decoded from streams
  std::uint64_t compressed = 128 << 20;  // bytes of streams read
};

// ---- Bytes of the file, or of a decoded stream ---------------------------------

// Byte source of the lexer: a decoded stream in memory, or the file read
// through a window that moves to wherever the lexer goes.
struct ByteSource {
  const std::string* memory = nullptr;
  InputFile* file = nullptr;
  std::uint64_t fileSize = 0;
  std::vector<unsigned char> window;
  std::uint64_t windowStart = 0;
  std::size_t windowLength = 0;

  // The byte at position, or -1 past the end.
  int at(std::uint64_t position) {
    if (memory != nullptr) {
      return position < memory->size() ? static_cast<unsigned char>((*memory)[position]) : -1;
    }
    if (position >= fileSize) return -1;
    if (position < windowStart || position - windowStart >= windowLength) {
      // A little before too: the lexer steps back over a few bytes at most.
      windowStart = position >= 512 ? position - 512 : 0;
      window.resize(kWindowBytes);
      windowLength = hostReadInputFile(file, windowStart, window.data(), window.size());
      if (position - windowStart >= windowLength) return -1;
    }
    return window[static_cast<std::size_t>(position - windowStart)];
  }
};

// ---- Tokens --------------------------------------------------------------------

bool isWhiteSpace(int c) {
  return c == 0 || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

bool isDelimiter(int c) {
  return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
         c == '}' || c == '/' || c == '%';
}

bool isRegular(int c) { return c >= 0 && !isWhiteSpace(c) && !isDelimiter(c); }

int hexValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

enum class TokenKind {
  End,  // the source ended, or the token budget is spent
  Integer,
  Real,  // also an integer too large for 64 bits
  Name,
  String,
  ArrayOpen,
  ArrayClose,
  DictionaryOpen,
  DictionaryClose,
  Keyword,  // any other run of regular characters: obj, R, true, stream...
  Error,    // a byte that starts no token
};

struct Token {
  TokenKind kind = TokenKind::End;
  std::int64_t integer = 0;
  std::string text;  // a name (decoded, without "/") or a keyword
};

struct Lexer {
  ByteSource* source;
  std::uint64_t position;
  Budget* budget;  // shared by every lexer of one count

  // The byte at, or -1 past the end and once the budget is spent.
  int byteAt(std::uint64_t at) {
    if (budget->lexedBytes == 0) return -1;
    --budget->lexedBytes;
    return source->at(at);
  }

  int peek() { return byteAt(position); }

  void skipWhiteSpaceAndComments() {
    for (;;) {
      int c = peek();
      if (isWhiteSpace(c)) {
        ++position;
      } else if (c == '%') {
        while (c >= 0 && c != '\r' && c != '\n') c = byteAt(++position);
      } else {
        return;
      }
    }
  }

  // A literal string: balanced parentheses, a backslash escaping the next
  // byte. The content is not needed.
  bool skipLiteralString() {
    int depth = 1;
    for (;;) {
      const int c = byteAt(position++);
      if (c < 0) return false;
      if (c == '\\') {
        if (byteAt(position++) < 0) return false;
      } else if (c == '(') {
        ++depth;
      } else if (c == ')' && --depth == 0) {
        return true;
      }
    }
  }

  bool skipHexString() {
    for (;;) {
      const int c = byteAt(position++);
      if (c == '>') return true;
      if (c < 0 || (!isWhiteSpace(c) && hexValue(c) < 0)) return false;
    }
  }

  void readName(Token* token) {
    token->kind = TokenKind::Name;
    bool tooLong = false;
    for (int c = peek(); isRegular(c); c = peek()) {
      ++position;
      if (c == '#') {
        const int high = hexValue(byteAt(position));
        const int low = hexValue(byteAt(position + 1));
        if (high >= 0 && low >= 0) {
          c = high * 16 + low;
          position += 2;
        }
      }
      if (token->text.size() == kMaxTokenLength) tooLong = true;
      if (!tooLong) token->text += static_cast<char>(c);
    }
    if (tooLong) token->kind = TokenKind::Error;
  }

  // A run of regular characters: an integer, a real, or a keyword.
  void readRegularRun(Token* token) {
    bool tooLong = false;
    for (int c = peek(); isRegular(c); c = peek()) {
      if (token->text.size() == kMaxTokenLength) tooLong = true;
      if (!tooLong) token->text += static_cast<char>(c);
      ++position;
    }
    if (tooLong) {
      token->kind = TokenKind::Error;
      return;
    }
    const std::string& text = token->text;
    std::size_t at = text[0] == '+' || text[0] == '-' ? 1 : 0;
    bool digits = false;
    bool point = false;
    bool tooLarge = false;
    std::int64_t value = 0;
    for (; at < text.size(); ++at) {
      const char c = text[at];
      if (c >= '0' && c <= '9') {
        digits = true;
        if (!point) {
          if (value > (INT64_MAX - (c - '0')) / 10) tooLarge = true;
          if (!tooLarge) value = value * 10 + (c - '0');
        }
      } else if (c == '.' && !point) {
        point = true;
      } else {
        token->kind = TokenKind::Keyword;
        return;
      }
    }
    if (!digits) {
      token->kind = TokenKind::Keyword;
    } else if (point || tooLarge) {
      token->kind = TokenKind::Real;
    } else {
      token->kind = TokenKind::Integer;
      token->integer = text[0] == '-' ? -value : value;
    }
  }

  Token next() {
    Token token;
    if (budget->tokens == 0) return token;
    --budget->tokens;
    skipWhiteSpaceAndComments();
    const int c = peek();
    if (c < 0) return token;
    ++position;
    switch (c) {
      case '/':
        readName(&token);
        break;
      case '(':
        token.kind = skipLiteralString() ? TokenKind::String : TokenKind::Error;
        break;
      case '<':
        if (peek() == '<') {
          ++position;
          token.kind = TokenKind::DictionaryOpen;
        } else {
          token.kind = skipHexString() ? TokenKind::String : TokenKind::Error;
        }
        break;
      case '>':
        if (peek() == '>') {
          ++position;
          token.kind = TokenKind::DictionaryClose;
        } else {
          token.kind = TokenKind::Error;
        }
        break;
      case '[':
        token.kind = TokenKind::ArrayOpen;
        break;
      case ']':
        token.kind = TokenKind::ArrayClose;
        break;
      default:
        if (isDelimiter(c)) {
          token.kind = TokenKind::Error;  // ) { }
        } else {
          --position;
          readRegularRun(&token);
        }
        break;
    }
    return token;
  }
};

bool isKeyword(const Token& token, const char* word) {
  return token.kind == TokenKind::Keyword && token.text == word;
}

// ---- Objects -------------------------------------------------------------------

struct PdfValue {
  enum class Kind { Null, Boolean, Integer, Real, Name, String, Array, Dictionary, Reference };
  Kind kind = Kind::Null;
  std::int64_t number = 0;  // an integer, or the object number of a reference
  std::string name;
  std::vector<PdfValue> items;                            // of an array
  std::vector<std::pair<std::string, PdfValue>> entries;  // of a dictionary
};

// The value of key in a dictionary, or nullptr.
const PdfValue* entryOf(const PdfValue& dictionary, const char* key) {
  if (dictionary.kind != PdfValue::Kind::Dictionary) return nullptr;
  for (const auto& entry : dictionary.entries) {
    if (entry.first == key) return &entry.second;
  }
  return nullptr;
}

bool isName(const PdfValue* value, const char* name) {
  return value != nullptr && value->kind == PdfValue::Kind::Name && value->name == name;
}

// A direct integer entry; false when absent or of another kind.
bool integerEntry(const PdfValue& dictionary, const char* key, std::int64_t* value) {
  const PdfValue* entry = entryOf(dictionary, key);
  if (entry == nullptr || entry->kind != PdfValue::Kind::Integer) return false;
  *value = entry->number;
  return true;
}

struct Parser {
  Lexer lexer;

  // One value from the lexer's place; false on a syntax error, at the end
  // of the source or at a limit.
  bool parseValue(int depth, PdfValue* value) {
    if (depth > kMaxDepth || lexer.budget->values == 0) return false;
    --lexer.budget->values;
    Token token = lexer.next();
    return parseValueFrom(token, depth, value);
  }

  bool parseValueFrom(Token& token, int depth, PdfValue* value) {
    switch (token.kind) {
      case TokenKind::Integer: {
        value->kind = PdfValue::Kind::Integer;
        value->number = token.integer;
        // "N G R" is a reference; otherwise the integer stands alone.
        const std::uint64_t after = lexer.position;
        const Token generation = lexer.next();
        if (token.integer >= 0 && generation.kind == TokenKind::Integer &&
            generation.integer >= 0 && isKeyword(lexer.next(), "R")) {
          value->kind = PdfValue::Kind::Reference;
          return true;
        }
        lexer.position = after;
        return true;
      }
      case TokenKind::Real:
        value->kind = PdfValue::Kind::Real;
        return true;
      case TokenKind::Name:
        value->kind = PdfValue::Kind::Name;
        value->name = std::move(token.text);
        return true;
      case TokenKind::String:
        value->kind = PdfValue::Kind::String;
        return true;
      case TokenKind::ArrayOpen:
        value->kind = PdfValue::Kind::Array;
        for (;;) {
          Token item = lexer.next();
          if (item.kind == TokenKind::ArrayClose) return true;
          if (depth + 1 > kMaxDepth || lexer.budget->values == 0) return false;
          --lexer.budget->values;
          value->items.emplace_back();
          if (!parseValueFrom(item, depth + 1, &value->items.back())) return false;
        }
      case TokenKind::DictionaryOpen:
        value->kind = PdfValue::Kind::Dictionary;
        for (;;) {
          Token key = lexer.next();
          if (key.kind == TokenKind::DictionaryClose) return true;
          if (key.kind != TokenKind::Name) return false;
          value->entries.emplace_back(std::move(key.text), PdfValue());
          if (!parseValue(depth + 1, &value->entries.back().second)) return false;
        }
      case TokenKind::Keyword:
        if (token.text == "null") return true;
        if (token.text == "true" || token.text == "false") {
          value->kind = PdfValue::Kind::Boolean;
          return true;
        }
        return false;
      default:
        return false;
    }
  }
};

// ---- Cross-reference sections --------------------------------------------------

// Where an object is found.
struct ObjectPlace {
  enum class Kind { Missing, Free, InFile, InStream };
  Kind kind = Kind::Missing;
  std::uint64_t offset = 0;       // InFile: of "N G obj"
  std::int64_t streamNumber = 0;  // InStream: the object stream
};

// One classic table subsection: count entries of entrySize bytes each.
struct Subsection {
  std::int64_t first = 0;
  std::int64_t count = 0;
  std::uint64_t position = 0;
  std::uint64_t entrySize = 20;
};

struct XrefSection {
  bool isStream = false;
  std::vector<Subsection> subsections;  // of a classic table
  std::string entries;                  // of a stream, decoded
  int widths[3] = {0, 0, 0};
  std::vector<std::pair<std::int64_t, std::int64_t>> ranges;  // (first, count) of /Index
  PdfValue trailer;            // the trailer dictionary, or the stream's dictionary
  bool streamFollows = false;  // a hybrid file's table, its /XRefStm stream next
};

struct Document {
  InputFile* file;
  ByteSource source;
  Budget budget;
  int objectReadsLeft = kMaxObjectReads;
  std::vector<XrefSection> sections;  // in look-up order, newest first
  bool encrypted = false;
  // The object stream decoded last, kept for the next look-up in it.
  std::int64_t cachedStreamNumber = -1;
  std::string cachedStream;
  std::int64_t cachedStreamCount = 0;
  std::int64_t cachedStreamFirst = 0;
};

Lexer lexerAt(Document& doc, std::uint64_t position) {
  return Lexer{&doc.source, position, &doc.budget};
}

// ---- Streams ---------------------------------------------------------------------

// Inflates the zlib data from offset on into *out, up to the stream's end
// or a limit; a stream cut short keeps what was inflated. False when not
// one byte could be inflated.
bool inflateFrom(Document& doc, std::uint64_t offset, std::string* out) {
  z_stream zs;
  std::memset(&zs, 0, sizeof zs);
  if (inflateInit(&zs) != Z_OK) return false;
  const std::uint64_t cap = std::min<std::uint64_t>(kMaxStreamBytes, doc.budget.inflated);
  std::vector<unsigned char> input(kWindowBytes);
  std::vector<unsigned char> output(kWindowBytes);
  std::uint64_t readSoFar = 0;
  int status = Z_OK;
  bool ended = false;
  while (status == Z_OK && out->size() < cap) {
    if (zs.avail_in == 0) {
      const std::size_t want =
          static_cast<std::size_t>(std::min<std::uint64_t>(input.size(), doc.budget.compressed));
      if (want == 0) break;
      const std::size_t got = hostReadInputFile(doc.file, offset + readSoFar, input.data(), want);
      if (got == 0) break;
      readSoFar += got;
      doc.budget.compressed -= got;
      zs.next_in = input.data();
      zs.avail_in = static_cast<uInt>(got);
    }
    zs.next_out = output.data();
    zs.avail_out = static_cast<uInt>(output.size());
    status = inflate(&zs, Z_NO_FLUSH);
    const std::size_t produced = output.size() - zs.avail_out;
    const std::size_t kept =
        static_cast<std::size_t>(std::min<std::uint64_t>(produced, cap - out->size()));
    out->append(reinterpret_cast<const char*>(output.data()), kept);
    if (status == Z_STREAM_END) ended = true;
    // No progress without new input is no error: read more.
    if (status == Z_BUF_ERROR && zs.avail_in == 0) status = Z_OK;
  }
  inflateEnd(&zs);
  doc.budget.inflated -= out->size();
  return ended || !out->empty();
}

// Undoes the PNG predictors (/Predictor 10 to 15) row by row, in place.
bool undoPngPredictor(std::string* data, std::int64_t columns, std::int64_t colors,
                      std::int64_t bitsPerComponent) {
  if (columns < 1 || columns > (1 << 24) || colors < 1 || colors > 32 ||
      (bitsPerComponent != 1 && bitsPerComponent != 2 && bitsPerComponent != 4 &&
       bitsPerComponent != 8 && bitsPerComponent != 16)) {
    return false;
  }
  const std::size_t rowLength =
      static_cast<std::size_t>((columns * colors * bitsPerComponent + 7) / 8);
  // A row longer than the data holds nothing to decode.
  if (rowLength >= data->size()) return false;
  const std::size_t pixelLength =
      static_cast<std::size_t>(std::max<std::int64_t>(1, (colors * bitsPerComponent + 7) / 8));
  std::string decoded;
  std::vector<unsigned char> previous(rowLength, 0);
  std::vector<unsigned char> row(rowLength);
  for (std::size_t at = 0; at + 1 + rowLength <= data->size(); at += 1 + rowLength) {
    const int type = static_cast<unsigned char>((*data)[at]);
    for (std::size_t i = 0; i < rowLength; ++i) {
      const int raw = static_cast<unsigned char>((*data)[at + 1 + i]);
      const int left = i >= pixelLength ? row[i - pixelLength] : 0;
      const int up = previous[i];
      const int upLeft = i >= pixelLength ? previous[i - pixelLength] : 0;
      int predicted = 0;
      switch (type) {
        case 0:
          break;
        case 1:
          predicted = left;
          break;
        case 2:
          predicted = up;
          break;
        case 3:
          predicted = (left + up) / 2;
          break;
        case 4: {
          const int estimate = left + up - upLeft;
          const int toLeft = estimate > left ? estimate - left : left - estimate;
          const int toUp = estimate > up ? estimate - up : up - estimate;
          const int toUpLeft = estimate > upLeft ? estimate - upLeft : upLeft - estimate;
          predicted = toLeft <= toUp && toLeft <= toUpLeft ? left : toUp <= toUpLeft ? up : upLeft;
          break;
        }
        default:
          return false;
      }
      row[i] = static_cast<unsigned char>(raw + predicted);
    }
    decoded.append(reinterpret_cast<const char*>(row.data()), rowLength);
    previous.swap(row);
  }
  data->swap(decoded);
  return true;
}

// The first entry of a dictionary entry that may be an array of one.
const PdfValue* singleOf(const PdfValue* value) {
  if (value != nullptr && value->kind == PdfValue::Kind::Array) {
    return value->items.size() == 1 ? &value->items[0] : nullptr;
  }
  return value;
}

// Decodes the data of a stream whose dictionary is given and whose data
// starts at dataStart. Only FlateDecode (with or without a PNG predictor)
// and unfiltered data with a direct /Length are read.
bool decodeStream(Document& doc, const PdfValue& dictionary, std::uint64_t dataStart,
                  std::string* out) {
  out->clear();
  const PdfValue* filter = entryOf(dictionary, "Filter");
  if (filter == nullptr) {
    std::int64_t length = 0;
    if (!integerEntry(dictionary, "Length", &length) || length < 0 ||
        static_cast<std::uint64_t>(length) >
            std::min<std::uint64_t>(kMaxStreamBytes, doc.budget.inflated) ||
        static_cast<std::uint64_t>(length) > doc.source.fileSize - dataStart) {
      return false;
    }
    out->resize(static_cast<std::size_t>(length));
    out->resize(hostReadInputFile(doc.file, dataStart, &(*out)[0], out->size()));
    doc.budget.inflated -= out->size();
    return out->size() == static_cast<std::size_t>(length);
  }
  if (!isName(singleOf(filter), "FlateDecode") || !inflateFrom(doc, dataStart, out)) return false;
  const PdfValue* parameters = entryOf(dictionary, "DecodeParms");
  if (parameters == nullptr) return true;
  parameters = singleOf(parameters);
  if (parameters == nullptr) return false;
  if (parameters->kind == PdfValue::Kind::Null) return true;
  std::int64_t predictor = 1;
  integerEntry(*parameters, "Predictor", &predictor);
  if (predictor == 1) return true;
  if (predictor < 10 || predictor > 15) return false;  // TIFF's predictor is not met here
  std::int64_t columns = 1;
  std::int64_t colors = 1;
  std::int64_t bits = 8;
  integerEntry(*parameters, "Columns", &columns);
  integerEntry(*parameters, "Colors", &colors);
  integerEntry(*parameters, "BitsPerComponent", &bits);
  return undoPngPredictor(out, columns, colors, bits);
}

// ---- Reading objects -------------------------------------------------------------

// Reads "N G obj value" at offset into *value; when expectedNumber is not
// negative the object must be that one. *dataStart becomes the offset of
// the stream data when "stream" follows, 0 otherwise.
bool readObjectAt(Document& doc, std::uint64_t offset, std::int64_t expectedNumber, PdfValue* value,
                  std::uint64_t* dataStart) {
  Parser parser{lexerAt(doc, offset)};
  const Token number = parser.lexer.next();
  const Token generation = parser.lexer.next();
  if (number.kind != TokenKind::Integer || generation.kind != TokenKind::Integer ||
      !isKeyword(parser.lexer.next(), "obj") ||
      (expectedNumber >= 0 && number.integer != expectedNumber)) {
    return false;
  }
  if (!parser.parseValue(0, value)) return false;
  *dataStart = 0;
  if (value->kind == PdfValue::Kind::Dictionary && isKeyword(parser.lexer.next(), "stream")) {
    // The keyword ends with CR LF or LF; a lone CR is taken too.
    std::uint64_t at = parser.lexer.position;
    if (doc.source.at(at) == '\r') ++at;
    if (doc.source.at(at) == '\n') ++at;
    *dataStart = at;
  }
  return true;
}

std::uint64_t bigEndianField(const std::string& bytes, std::size_t at, int width) {
  std::uint64_t value = 0;
  for (int i = 0; i < width; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// The place of object number in one section; Missing when the section has
// no entry for it.
ObjectPlace placeInSection(Document& doc, const XrefSection& section, std::int64_t number) {
  ObjectPlace place;
  if (section.isStream) {
    const std::size_t entryLength =
        static_cast<std::size_t>(section.widths[0] + section.widths[1] + section.widths[2]);
    std::uint64_t index = 0;
    for (const auto& range : section.ranges) {
      if (number >= range.first && number - range.first < range.second) {
        index += static_cast<std::uint64_t>(number - range.first);
        if (index >= section.entries.size() / entryLength) return place;
        std::size_t at = static_cast<std::size_t>(index) * entryLength;
        const std::uint64_t type =
            section.widths[0] == 0 ? 1 : bigEndianField(section.entries, at, section.widths[0]);
        at += static_cast<std::size_t>(section.widths[0]);
        const std::uint64_t second = bigEndianField(section.entries, at, section.widths[1]);
        if (type == 0) {
          place.kind = ObjectPlace::Kind::Free;
        } else if (type == 1) {
          place.kind = ObjectPlace::Kind::InFile;
          place.offset = second;
        } else if (type == 2 && second <= static_cast<std::uint64_t>(INT64_MAX)) {
          place.kind = ObjectPlace::Kind::InStream;
          place.streamNumber = static_cast<std::int64_t>(second);
        } else {
          place.kind = ObjectPlace::Kind::Free;  // unknown types are null objects
        }
        return place;
      }
      index += static_cast<std::uint64_t>(range.second);
    }
    return place;
  }
  for (const Subsection& subsection : section.subsections) {
    if (number < subsection.first || number - subsection.first >= subsection.count) continue;
    const std::uint64_t at =
        subsection.position +
        static_cast<std::uint64_t>(number - subsection.first) * subsection.entrySize;
    // The entry must begin exactly there, with its ten-digit offset.
    const int c = doc.source.at(at);
    if (c < '0' || c > '9') return place;
    Lexer lexer = lexerAt(doc, at);
    const Token offset = lexer.next();
    const Token generation = lexer.next();
    const Token kind = lexer.next();
    if (offset.kind != TokenKind::Integer || generation.kind != TokenKind::Integer ||
        offset.integer < 0) {
      return place;
    }
    if (isKeyword(kind, "n")) {
      place.kind = ObjectPlace::Kind::InFile;
      place.offset = static_cast<std::uint64_t>(offset.integer);
    } else if (isKeyword(kind, "f")) {
      place.kind = ObjectPlace::Kind::Free;
    }
    return place;
  }
  return place;
}

// The newest entry for an object over all sections. The table and the
// stream of a hybrid file count as one section, in which an object that
// one of them gives as free may still be found in the other.
ObjectPlace placeOf(Document& doc, std::int64_t number) {
  for (std::size_t i = 0; i < doc.sections.size(); ++i) {
    ObjectPlace place = placeInSection(doc, doc.sections[i], number);
    if (doc.sections[i].streamFollows) {
      const ObjectPlace hidden = placeInSection(doc, doc.sections[++i], number);
      if (place.kind == ObjectPlace::Kind::Missing ||
          (place.kind == ObjectPlace::Kind::Free && hidden.kind != ObjectPlace::Kind::Missing)) {
        place = hidden;
      }
    }
    if (place.kind != ObjectPlace::Kind::Missing) return place;
  }
  return ObjectPlace();
}

// Decodes object stream streamNumber into the document's cache.
bool loadObjectStream(Document& doc, std::int64_t streamNumber) {
  if (doc.cachedStreamNumber == streamNumber) return true;
  doc.cachedStreamNumber = -1;
  // Strings and streams of an encrypted file would need its key.
  if (doc.encrypted) return false;
  const ObjectPlace place = placeOf(doc, streamNumber);
  if (place.kind != ObjectPlace::Kind::InFile) return false;
  PdfValue dictionary;
  std::uint64_t dataStart = 0;
  if (!readObjectAt(doc, place.offset, streamNumber, &dictionary, &dataStart) || dataStart == 0 ||
      !isName(entryOf(dictionary, "Type"), "ObjStm") ||
      !integerEntry(dictionary, "N", &doc.cachedStreamCount) ||
      !integerEntry(dictionary, "First", &doc.cachedStreamFirst) || doc.cachedStreamCount < 0 ||
      doc.cachedStreamFirst < 0 || !decodeStream(doc, dictionary, dataStart, &doc.cachedStream)) {
    return false;
  }
  doc.cachedStreamNumber = streamNumber;
  return true;
}

// Reads object number out of object stream streamNumber.
bool readObjectInStream(Document& doc, std::int64_t streamNumber, std::int64_t number,
                        PdfValue* value) {
  if (!loadObjectStream(doc, streamNumber)) return false;
  ByteSource memory;
  memory.memory = &doc.cachedStream;
  // The stream begins with N pairs: object number, offset after /First.
  Lexer header{&memory, 0, &doc.budget};
  for (std::int64_t pair = 0; pair < doc.cachedStreamCount; ++pair) {
    const Token objectNumber = header.next();
    const Token offset = header.next();
    if (objectNumber.kind != TokenKind::Integer || offset.kind != TokenKind::Integer ||
        offset.integer < 0 || header.position > static_cast<std::uint64_t>(doc.cachedStreamFirst)) {
      return false;
    }
    if (objectNumber.integer != number) continue;
    if (offset.integer > INT64_MAX - doc.cachedStreamFirst) return false;
    Parser parser{Lexer{&memory, static_cast<std::uint64_t>(doc.cachedStreamFirst + offset.integer),
                        &doc.budget}};
    return parser.parseValue(0, value);
  }
  return false;
}

// Reads object number wherever the cross-reference sections put it.
bool readObject(Document& doc, std::int64_t number, PdfValue* value) {
  if (doc.objectReadsLeft-- <= 0) return false;
  const ObjectPlace place = placeOf(doc, number);
  if (place.kind == ObjectPlace::Kind::InFile) {
    std::uint64_t dataStart = 0;
    return readObjectAt(doc, place.offset, number, value, &dataStart);
  }
  if (place.kind == ObjectPlace::Kind::InStream) {
    return readObjectInStream(doc, place.streamNumber, number, value);
  }
  return false;
}

// The value itself, or the object it refers to.
bool resolve(Document& doc, const PdfValue* value, PdfValue* resolved) {
  if (value == nullptr) return false;
  *resolved = *value;
  for (int hop = 0; resolved->kind == PdfValue::Kind::Reference; ++hop) {
    if (hop == kMaxReferenceHops) return false;
    PdfValue target;
    if (!readObject(doc, resolved->number, &target)) return false;
    *resolved = std::move(target);
  }
  return true;
}

// ---- Loading the sections ---------------------------------------------------------

bool loadClassicTable(Document& doc, Lexer& lexer, XrefSection* section) {
  for (;;) {
    const Token first = lexer.next();
    if (isKeyword(first, "trailer")) break;
    const Token count = lexer.next();
    if (first.kind != TokenKind::Integer || count.kind != TokenKind::Integer || first.integer < 0 ||
        count.integer < 0 || doc.budget.subsections == 0) {
      return false;
    }
    --doc.budget.subsections;
    Subsection subsection;
    subsection.first = first.integer;
    subsection.count = count.integer;
    lexer.skipWhiteSpaceAndComments();
    subsection.position = lexer.position;
    if (count.integer > 0) {
      // The first entry gives the length of all: 18 bytes and one or two
      // bytes of line end (20 as the format asks, 19 as some producers write).
      Lexer entry = lexer;
      const Token offset = entry.next();
      const Token generation = entry.next();
      const Token kind = entry.next();
      if (offset.kind != TokenKind::Integer || generation.kind != TokenKind::Integer ||
          (!isKeyword(kind, "n") && !isKeyword(kind, "f"))) {
        return false;
      }
      std::uint64_t end = entry.position;
      for (int i = 0; i < 2 && isWhiteSpace(doc.source.at(end)); ++i) ++end;
      subsection.entrySize = end - subsection.position;
      const std::uint64_t room = doc.source.fileSize - subsection.position;
      if (static_cast<std::uint64_t>(count.integer) > room / subsection.entrySize) return false;
      lexer.position =
          subsection.position + static_cast<std::uint64_t>(count.integer) * subsection.entrySize;
    }
    section->subsections.push_back(subsection);
  }
  Parser parser{lexer};
  return parser.parseValue(0, &section->trailer) &&
         section->trailer.kind == PdfValue::Kind::Dictionary;
}

bool loadXrefStream(Document& doc, std::uint64_t offset, XrefSection* section) {
  section->isStream = true;
  std::uint64_t dataStart = 0;
  PdfValue& dictionary = section->trailer;
  if (!readObjectAt(doc, offset, -1, &dictionary, &dataStart) || dataStart == 0 ||
      !isName(entryOf(dictionary, "Type"), "XRef")) {
    return false;
  }
  const PdfValue* widths = entryOf(dictionary, "W");
  if (widths == nullptr || widths->kind != PdfValue::Kind::Array || widths->items.size() != 3) {
    return false;
  }
  for (int i = 0; i < 3; ++i) {
    const PdfValue& width = widths->items[static_cast<std::size_t>(i)];
    if (width.kind != PdfValue::Kind::Integer || width.number < 0 || width.number > 8) return false;
    section->widths[i] = static_cast<int>(width.number);
  }
  if (section->widths[0] + section->widths[1] + section->widths[2] == 0) return false;
  std::int64_t size = 0;
  if (!integerEntry(dictionary, "Size", &size) || size < 0) return false;
  const PdfValue* index = entryOf(dictionary, "Index");
  if (index == nullptr) {
    section->ranges.emplace_back(0, size);
  } else {
    if (index->kind != PdfValue::Kind::Array || index->items.size() % 2 != 0) return false;
    for (std::size_t i = 0; i < index->items.size(); i += 2) {
      const PdfValue& first = index->items[i];
      const PdfValue& count = index->items[i + 1];
      if (first.kind != PdfValue::Kind::Integer || count.kind != PdfValue::Kind::Integer ||
          first.number < 0 || count.number < 0) {
        return false;
      }
      section->ranges.emplace_back(first.number, count.number);
    }
  }
  // Cross-reference streams are never encrypted.
  return decodeStream(doc, dictionary, dataStart, &section->entries);
}

// The section at offset, classic or stream.
bool loadSection(Document& doc, std::uint64_t offset, XrefSection* section) {
  if (offset >= doc.source.fileSize) return false;
  Lexer lexer = lexerAt(doc, offset);
  const Token first = lexer.next();
  if (isKeyword(first, "xref")) return loadClassicTable(doc, lexer, section);
  return first.kind == TokenKind::Integer && loadXrefStream(doc, offset, section);
}

// An offset entry of a trailer; false when absent or unusable.
bool offsetEntry(const PdfValue& trailer, const char* key, std::uint64_t* offset) {
  std::int64_t value = 0;
  if (!integerEntry(trailer, key, &value) || value < 0) return false;
  *offset = static_cast<std::uint64_t>(value);
  return true;
}

// Loads the section at offset and those it leads to, newest first. Only
// the first must load: a broken older one ends the chain, and an object
// that only it could have given is then not found.
bool loadSections(Document& doc, std::uint64_t offset) {
  std::vector<std::uint64_t> visited;
  for (;;) {
    if (static_cast<int>(doc.sections.size()) >= kMaxSections ||
        std::find(visited.begin(), visited.end(), offset) != visited.end()) {
      break;
    }
    visited.push_back(offset);
    XrefSection section;
    if (!loadSection(doc, offset, &section)) break;
    std::uint64_t streamOffset = 0;
    const bool hybrid = !section.isStream && offsetEntry(section.trailer, "XRefStm", &streamOffset);
    std::uint64_t previous = 0;
    const bool hasPrevious = offsetEntry(section.trailer, "Prev", &previous);
    if (entryOf(section.trailer, "Encrypt") != nullptr) doc.encrypted = true;
    doc.sections.push_back(std::move(section));
    // The stream of a hybrid file holds what its table leaves out.
    if (hybrid && std::find(visited.begin(), visited.end(), streamOffset) == visited.end()) {
      visited.push_back(streamOffset);
      XrefSection stream;
      if (loadSection(doc, streamOffset, &stream) && stream.isStream) {
        doc.sections.back().streamFollows = true;
        doc.sections.push_back(std::move(stream));
      }
    }
    if (!hasPrevious) break;
    offset = previous;
  }
  return !doc.sections.empty();
}

// The offset after the last "startxref" near the end of the file.
bool findStartXref(Document& doc, std::uint64_t* offset) {
  const std::uint64_t size = doc.source.fileSize;
  const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(size, kTailBytes));
  std::string tail(length, '\0');
  tail.resize(hostReadInputFile(doc.file, size - length, &tail[0], length));
  const std::size_t at = tail.rfind("startxref");
  if (at == std::string::npos) return false;
  Lexer lexer = lexerAt(doc, size - length + at + 9);
  const Token value = lexer.next();
  if (value.kind != TokenKind::Integer || value.integer < 0) return false;
  *offset = static_cast<std::uint64_t>(value.integer);
  return true;
}

}  // namespace

int readPdfPageTreeCount(InputFile* file) {
  Document doc;
  doc.file = file;
  doc.source.file = file;
  doc.source.fileSize = hostInputFileSize(file);
  std::uint64_t start = 0;
  if (!findStartXref(doc, &start) || !loadSections(doc, start)) return 0;

  const PdfValue* root = nullptr;
  for (const XrefSection& section : doc.sections) {
    root = entryOf(section.trailer, "Root");
    if (root != nullptr) break;
  }
  PdfValue catalog;
  PdfValue pages;
  PdfValue count;
  if (root == nullptr || root->kind != PdfValue::Kind::Reference || !resolve(doc, root, &catalog) ||
      !resolve(doc, entryOf(catalog, "Pages"), &pages) ||
      pages.kind != PdfValue::Kind::Dictionary || !resolve(doc, entryOf(pages, "Count"), &count) ||
      count.kind != PdfValue::Kind::Integer) {
    return 0;
  }
  // A node that names a type must be a page-tree node.
  const PdfValue* type = entryOf(pages, "Type");
  if (type != nullptr && !isName(type, "Pages")) return 0;
  return count.number <= 0 ? 0 : static_cast<int>(std::min<std::int64_t>(count.number, INT_MAX));
}
