/*
 * Runs libvorbisenc's whole pipeline in memory: the three header packets go out first, then float
 * frames are fed in, cut into blocks, coded into packets and gathered into Ogg pages that are
 * appended to one string. An empty write ends the input, and the page flagged as last ends the
 * loop.
 */
#pragma once
// Encodes interleaved float samples as an Ogg Vorbis file with libvorbisenc, for tests that need
// real Ogg input.
#include <vorbis/vorbisenc.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace audiotest {

inline std::string encodeOgg(const std::vector<float>& samples, int channels, int rate, float quality = 0.4f) {
  vorbis_info vi;
  vorbis_info_init(&vi);
  if (vorbis_encode_init_vbr(&vi, channels, rate, quality) != 0) std::abort();
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  vorbis_dsp_state vd;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block vb;
  vorbis_block_init(&vd, &vb);
  ogg_stream_state os;
  ogg_stream_init(&os, 1234);
  std::string out;
  auto writePage = [&](ogg_page& og) {
    out.append(reinterpret_cast<const char*>(og.header), size_t(og.header_len));
    out.append(reinterpret_cast<const char*>(og.body), size_t(og.body_len));
  };
  ogg_packet header, comments, code;
  vorbis_analysis_headerout(&vd, &vc, &header, &comments, &code);
  ogg_stream_packetin(&os, &header);
  ogg_stream_packetin(&os, &comments);
  ogg_stream_packetin(&os, &code);
  // Flushing, rather than waiting for full pages, ends the headers on pages of their own, because
  // Vorbis audio must start on a fresh one.
  ogg_page og;
  while (ogg_stream_flush(&os, &og)) writePage(og);
  const size_t frames = samples.size() / size_t(channels);
  size_t done = 0;
  bool eos = false;
  while (!eos) {
    // 2500 frames go in as 1024, 1024, 452 and then 0; writing 0 tells libvorbis the input is
    // over, without which no last page would appear and the loop would not end.
    const size_t n = std::min<size_t>(1024, frames - done);
    float** buf = vorbis_analysis_buffer(&vd, int(n));
    for (size_t i = 0; i < n; ++i)
      for (int c = 0; c < channels; ++c) buf[c][i] = samples[(done + i) * size_t(channels) + size_t(c)];
    vorbis_analysis_wrote(&vd, int(n));
    done += n;
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
      vorbis_analysis(&vb, nullptr);
      vorbis_bitrate_addblock(&vb);
      ogg_packet op;
      while (vorbis_bitrate_flushpacket(&vd, &op)) {
        ogg_stream_packetin(&os, &op);
        while (ogg_stream_pageout(&os, &og)) {
          writePage(og);
          if (ogg_page_eos(&og)) eos = true;
        }
      }
    }
  }
  ogg_stream_clear(&os);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  return out;
}

}  // namespace audiotest
