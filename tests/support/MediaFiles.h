#pragma once
// Small media files made at test time: the start of a PNG (what the engine reads of one) and a
// whole PCM WAV file of silence (or of a fill byte).
#include <cstdint>
#include <string>

namespace testsupport {

inline void put32be(std::string& s, uint32_t v) {
  for (int i = 3; i >= 0; --i) s.push_back(char((v >> (8 * i)) & 0xFF));
}
inline void put32le(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(char((v >> (8 * i)) & 0xFF));
}
inline void put16le(std::string& s, uint16_t v) {
  s.push_back(char(v & 0xFF));
  s.push_back(char(v >> 8));
}

// The signature and the IHDR chunk of a w x h RGBA PNG (CRC not checked), then an IEND tag.
inline std::string pngHeader(uint32_t w, uint32_t h) {
  std::string s("\x89PNG\r\n\x1a\n", 8);
  put32be(s, 13);
  s += "IHDR";
  put32be(s, w);
  put32be(s, h);
  s += std::string("\x08\x06\x00\x00\x00", 5);
  put32be(s, 0);
  s += "IEND";
  return s;
}

// A PCM WAV file of `frames` frames, every data byte `fill`; `listChunk` puts an odd-length LIST
// chunk before the data, which a reader must skip with its padding.
inline std::string wavFile(uint16_t channels, uint32_t rate, uint16_t bits, uint32_t frames, bool listChunk = false,
                           char fill = '\0') {
  const uint32_t dataSize = frames * channels * (bits / 8);
  std::string body = "WAVE";
  body += "fmt ";
  put32le(body, 16);
  put16le(body, 1);
  put16le(body, channels);
  put32le(body, rate);
  put32le(body, rate * channels * (bits / 8));
  put16le(body, uint16_t(channels * (bits / 8)));
  put16le(body, bits);
  if (listChunk) {
    body += "LIST";
    put32le(body, 3);
    body += std::string("abc\0", 4);
  }
  body += "data";
  put32le(body, dataSize);
  body += std::string(dataSize, fill);
  std::string s = "RIFF";
  put32le(s, uint32_t(body.size()));
  return s + body;
}

}  // namespace testsupport
