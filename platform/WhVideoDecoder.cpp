#include "platform/WhVideoDecoder.h"

#include "platform/WhDebugOutput.h"
#include "platform/WhFileRead.h"
#include "platform/WhPath.h"
#include "platform/WhVideoScaler.h"
#include "platform/WhVideoScratch.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include <pthread.h>

namespace {

constexpr int kIoBufferSize = 32 * 1024;
constexpr LONGLONG kTimeLimitUs = 1LL << 60;   // presentation times beyond this are treated as missing
constexpr LONGLONG kDefaultIntervalUs = 40000; // 25 pictures a second when the stream does not say
constexpr LONGLONG kMinIntervalUs = 1000;
constexpr AVRational kMicroseconds = {1, 1000000};
constexpr unsigned kMaxDecodeThreads = 8;
constexpr long long kPoolMinPixels = 1280LL * 720; // the smallest picture the pool is worth its threads for
constexpr size_t kEarlierBases = 4;                // timelines before a break a later stamp may return to

// FFmpeg's own messages: errors and worse go to the debug output, the rest is dropped.
void ForwardLog(void* avcl, int level, const char* format, va_list args) {
  if (level > AV_LOG_ERROR || level > av_log_get_level()) return;
  char line[1024];
  int prefix = 1;
  av_log_format_line2(avcl, level, format, args, line, sizeof(line), &prefix);
  OutputDebugStringA((std::string("Video: ") + line).c_str());
}

void InstallLogOnce() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_callback(&ForwardLog); });
}

// Nested resources (playlists, references to other files) are never opened.
int DenyNestedOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }

std::string ErrorString(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof(text));
  return text;
}

bool SizeAllowed(LONGLONG w, LONGLONG h) {
  return w > 0 && h > 0 && w <= WhVideoMaxDimension && h <= WhVideoMaxDimension && w * h <= WhVideoMaxPixels;
}

} // namespace

// Pictures of a codec whose pictures stand alone (each packet decodes by
// itself, nothing held back) and whose decoder has no threads of its own,
// decoded side by side: one decoder context per worker, each opened with the
// same parameters. The caller submits packets in order and takes each one's
// outcome back in that same order; at most Capacity() packets are in flight
// (queued, being decoded or decoded and not yet taken), which bounds the
// pictures held. The workers call nothing but libavcodec.
//
// Side data a decoder keeps from the packet that brings it (a palette, which
// AVI and MOV give once, with the first packet; new extradata; a change of
// parameters) reaches every context: each packet goes out with the stream's
// side data as of that packet, and a context that has not had that state yet
// gets it added to the packet, so every context decodes as the one context
// that saw every packet would.
class WhVideoDecodePool {
public:
  struct Outcome {
    AVFrame* Frame = nullptr; // a picture (owned), or null with Error
    int Error = 0;
  };
  struct Result {
    int SendError = 0;             // the decoder refused the packet with this error (0: took it)
    std::vector<Outcome> Outcomes; // what receiving after it gave, in order
    Result() = default;
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
    ~Result() { Clear(); }
    void Clear() {
      for (Outcome& o : Outcomes)
        av_frame_free(&o.Frame);
      Outcomes.clear();
      SendError = 0;
    }
    void Swap(Result& other) {
      std::swap(SendError, other.SendError);
      Outcomes.swap(other.Outcomes);
    }
  };

  // Whether a codec's pictures can be decoded side by side this way.
  static bool Suits(const AVCodec* decoder) {
    const AVCodecDescriptor* d = avcodec_descriptor_get(decoder->id);
    return d != nullptr && (d->props & AV_CODEC_PROP_INTRA_ONLY) != 0 &&
           (decoder->capabilities & (AV_CODEC_CAP_FRAME_THREADS | AV_CODEC_CAP_DELAY)) == 0;
  }

  ~WhVideoDecodePool() { Stop(); }

  // Opens `workers` contexts from the stream's parameters and starts their
  // threads; false (with nothing left running) when any part fails.
  bool Start(const AVCodec* decoder, const AVCodecParameters* par, AVRational timeBase, int workers) {
    SlotCount = static_cast<size_t>(workers) + 2;
    Slots = std::make_unique<Slot[]>(SlotCount);
    for (size_t i = 0; i < SlotCount; ++i)
      if ((Slots[i].Packet = av_packet_alloc()) == nullptr) return Abandon();
    for (int i = 0; i < workers; ++i) {
      AVCodecContext* c = avcodec_alloc_context3(decoder);
      if (c == nullptr) return Abandon();
      Contexts.push_back(c);
      if (avcodec_parameters_to_context(c, par) < 0) return Abandon();
      c->pkt_timebase = timeBase;
      c->thread_count = 1;
      c->max_pixels = WhVideoMaxPixels;
      if (avcodec_open2(c, decoder, nullptr) < 0) return Abandon();
    }
    try {
      for (AVCodecContext* c : Contexts) {
        Threads.emplace_back([this, c] { Work(c); });
        // Named here, not by the thread once it runs: a pool is known by its
        // threads' names as soon as it has started.
        pthread_setname_np(Threads.back().native_handle(), WhVideoDecodeThreadName);
      }
    } catch (const std::system_error&) {
      return Abandon();
    }
    return true;
  }

  // Joins the workers and frees every context, packet and picture; safe twice.
  void Stop() {
    {
      std::lock_guard<std::mutex> g(Lock);
      Stopping = true;
    }
    WorkReady.notify_all();
    for (std::thread& t : Threads)
      t.join();
    Threads.clear();
    for (AVCodecContext*& c : Contexts)
      avcodec_free_context(&c);
    Contexts.clear();
    for (size_t i = 0; i < SlotCount; ++i) {
      av_packet_free(&Slots[i].Packet);
      Slots[i].Kept.reset();
      Slots[i].Out.Clear();
    }
    Kept.reset();
    Slots.reset();
    SlotCount = 0;
    Queue.clear();
    InFlight = 0;
  }

  size_t Capacity() const { return SlotCount; }
  size_t Pending() const { return InFlight; } // submitted and not yet taken
  int Workers() const { return static_cast<int>(Threads.size()); }

  // Queues the packet (its reference moves in); only while Pending() < Capacity().
  void Submit(AVPacket* packet) {
    Slot& s = Slots[static_cast<size_t>(NextSubmit % Capacity())];
    Keep(packet);
    s.Kept = Kept;
    av_packet_move_ref(s.Packet, packet);
    {
      std::lock_guard<std::mutex> g(Lock);
      s.Done = false;
      Queue.push_back(&s);
    }
    ++NextSubmit;
    ++InFlight;
    WorkReady.notify_one();
  }

  // The outcome of the oldest packet not yet taken, waiting for it; only while Pending() > 0.
  void Take(Result& into) {
    into.Clear();
    Slot& s = Slots[static_cast<size_t>(NextTake % Capacity())];
    std::unique_lock<std::mutex> g(Lock);
    Taken.wait(g, [&] { return s.Done; });
    into.Swap(s.Out);
    g.unlock();
    ++NextTake;
    --InFlight;
  }

private:
  // The kept side data as of some packet, numbered by its change.
  struct KeptSideData {
    long long Generation = 0;
    std::vector<std::pair<AVPacketSideDataType, std::vector<std::uint8_t>>> Entries;
  };
  static constexpr AVPacketSideDataType kKeptTypes[] = {AV_PKT_DATA_PALETTE, AV_PKT_DATA_NEW_EXTRADATA,
                                                        AV_PKT_DATA_PARAM_CHANGE};

  struct Slot {
    AVPacket* Packet = nullptr;
    std::shared_ptr<const KeptSideData> Kept; // the stream's kept side data as of this packet
    Result Out;
    bool Done = false;
  };

  // Notes what kept side data the packet brings (a new generation when any).
  void Keep(const AVPacket* packet) {
    std::shared_ptr<KeptSideData> next;
    for (const AVPacketSideDataType type : kKeptTypes) {
      size_t size = 0;
      const std::uint8_t* data = av_packet_get_side_data(packet, type, &size);
      if (data == nullptr) continue;
      if (next == nullptr) next = Kept != nullptr ? std::make_shared<KeptSideData>(*Kept) : std::make_shared<KeptSideData>();
      auto entry = std::find_if(next->Entries.begin(), next->Entries.end(), [&](const auto& e) { return e.first == type; });
      if (entry == next->Entries.end()) entry = next->Entries.insert(next->Entries.end(), {type, {}});
      entry->second.assign(data, data + size);
    }
    if (next == nullptr) return;
    next->Generation = ++Generations;
    Kept = std::move(next);
  }

  // Adds to the packet what it lacks of the kept side data, for a context that
  // has not had this generation; false when memory ran out.
  static bool AddKept(AVPacket* packet, const KeptSideData& kept) {
    for (const auto& [type, bytes] : kept.Entries) {
      if (av_packet_get_side_data(packet, type, nullptr) != nullptr) continue;
      std::uint8_t* to = av_packet_new_side_data(packet, type, bytes.size());
      if (to == nullptr) return false;
      std::memcpy(to, bytes.data(), bytes.size());
    }
    return true;
  }

  bool Abandon() {
    Stop();
    return false;
  }

  void Work(AVCodecContext* c) {
    AVFrame* picture = av_frame_alloc();
    long long had = 0; // the generation of kept side data this context has decoded with
    for (;;) {
      Slot* s = nullptr;
      {
        std::unique_lock<std::mutex> g(Lock);
        WorkReady.wait(g, [&] { return Stopping || !Queue.empty(); });
        if (Stopping) break;
        s = Queue.front();
        Queue.pop_front();
      }
      Result out;
      if (s->Kept != nullptr && s->Kept->Generation != had) {
        out.SendError = AddKept(s->Packet, *s->Kept) ? 0 : AVERROR(ENOMEM);
        had = s->Kept->Generation;
      }
      if (out.SendError == 0) out.SendError = avcodec_send_packet(c, s->Packet);
      av_packet_unref(s->Packet);
      // A packet gives its picture at once; a bounded number of refusals ends the look.
      while (out.SendError >= 0 && out.Outcomes.size() <= static_cast<size_t>(WhVideoMaxBadPackets)) {
        if (picture == nullptr) {
          out.Outcomes.push_back({nullptr, AVERROR(ENOMEM)});
          break;
        }
        const int ret = avcodec_receive_frame(c, picture);
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) break;
        if (ret < 0) {
          out.Outcomes.push_back({nullptr, ret});
          continue;
        }
        out.Outcomes.push_back({picture, 0});
        picture = av_frame_alloc();
      }
      {
        std::lock_guard<std::mutex> g(Lock);
        s->Out.Swap(out);
        s->Done = true;
      }
      Taken.notify_all();
    }
    av_frame_free(&picture);
  }

  std::vector<AVCodecContext*> Contexts;
  std::vector<std::thread> Threads;
  std::unique_ptr<Slot[]> Slots; // a ring: packet n in slot n % Capacity()
  size_t SlotCount = 0;
  long long NextSubmit = 0;
  long long NextTake = 0;
  size_t InFlight = 0;

  std::shared_ptr<const KeptSideData> Kept; // as of the last packet submitted
  long long Generations = 0;
  std::mutex Lock; // guards Queue, Stopping and each slot's Out and Done
  std::condition_variable WorkReady;
  std::condition_variable Taken;
  std::deque<Slot*> Queue;
  bool Stopping = false;
};

// The bytes of the clip, from a file or from memory, as FFmpeg's reader sees them.
struct WhVideoSource {
  FILE* File = nullptr;
  const unsigned char* Data = nullptr;
  LONGLONG Size = 0;
  LONGLONG Pos = 0;

  ~WhVideoSource() {
    if (File != nullptr) std::fclose(File);
  }

  static int Read(void* opaque, std::uint8_t* buffer, int size) { // FFmpeg's read callback
    auto* s = static_cast<WhVideoSource*>(opaque);
    if (size <= 0) return 0;
    if (s->File != nullptr) {
      const size_t n = std::fread(buffer, 1, static_cast<size_t>(size), s->File);
      if (n == 0) return std::ferror(s->File) != 0 ? AVERROR(EIO) : AVERROR_EOF;
      s->Pos += static_cast<LONGLONG>(n);
      return static_cast<int>(n);
    }
    const LONGLONG left = s->Size - s->Pos;
    if (left <= 0) return AVERROR_EOF;
    const int n = static_cast<int>(std::min<LONGLONG>(left, size));
    std::memcpy(buffer, s->Data + s->Pos, static_cast<size_t>(n));
    s->Pos += n;
    return n;
  }

  static std::int64_t Seek(void* opaque, std::int64_t offset, int whence) { // FFmpeg's seek callback
    auto* s = static_cast<WhVideoSource*>(opaque);
    whence &= ~AVSEEK_FORCE;
    if (whence == AVSEEK_SIZE) return s->Size;
    LONGLONG base = 0;
    if (whence == SEEK_CUR)
      base = s->Pos;
    else if (whence == SEEK_END)
      base = s->Size;
    else if (whence != SEEK_SET)
      return AVERROR(EINVAL);
    LONGLONG target = 0;
    if (__builtin_add_overflow(base, offset, &target) || target < 0 || target > s->Size) return AVERROR(EINVAL);
    if (s->File != nullptr && fseeko(s->File, static_cast<off_t>(target), SEEK_SET) != 0) return AVERROR(EIO);
    s->Pos = target;
    return target;
  }
};

struct WhVideoDecoder::Impl {
  WhVideoSource Source;
  AVIOContext* Io = nullptr;
  AVFormatContext* Format = nullptr;
  AVCodecContext* Codec = nullptr;
  WhVideoScaler Scaler;     // the picture into RGBA, on swscale's threads
  WhVideoScratch Converted; // what swscale writes, before it is packed into the frame
  AVPacket* Packet = nullptr;
  AVFrame* Picture = nullptr;
  int StreamIndex = -1;
  AVRational TimeBase = {1, 1};
  LONGLONG IntervalUs = kDefaultIntervalUs;

  bool Draining = false;        // the end of the input was reached; the decoder gives out what it holds
  int ReadError = 0;            // the input broke off with this error (reported once the decoder is drained)
  Status Final = Status::Frame; // End or Error once the clip is over
  int Delivered = 0;
  bool BaseKnown = false;
  LONGLONG BaseUs = 0;
  std::deque<LONGLONG> EarlierBasesUs; // the bases before the last breaks, newest first (a few)
  LONGLONG PrevTimeUs = 0;
  LONGLONG PrevDurationUs = 0;

  int ContextsWanted = 0; // decoder contexts asked for (0: one per hardware thread, capped)
  WhVideoDecodePool Pool; // in use when Pooled
  bool Pooled = false;
  WhVideoDecodePool::Result Held; // the outcome of the packet being handed out
  size_t HeldNext = 0;            // its next outcome
  // Time stamps guessed from the pictures' own and their packets' stamps, in
  // packet order, as one decoder context does it (the pool's contexts each see
  // only some of the pictures).
  int FaultyPts = 0;
  int FaultyDts = 0;
  int64_t LastPts = INT64_MIN;
  int64_t LastDts = INT64_MIN;

  std::string Error;
  int ErrorNumber = 0;

  ~Impl() { Release(); }

  void Release() { // frees every FFmpeg object
    Finish();
    av_frame_free(&Picture);
    av_packet_free(&Packet);
    avcodec_free_context(&Codec);
    avformat_close_input(&Format);
    if (Io != nullptr) av_freep(&Io->buffer);
    avio_context_free(&Io);
  }

  bool Fail(const std::string& why, int code) { // notes the failure, returns false
    Error = why;
    ErrorNumber = code;
    return false;
  }

  Status FailDecode(const std::string& why, int code) { // notes a failure of the stream, which ends it
    Fail(why, code);
    Final = Status::Error;
    Finish();
    return Status::Error;
  }

  void Finish() { // the clip is over: the pool's workers are joined and what they hold is freed
    Pool.Stop();
    Held.Clear();
    HeldNext = 0;
  }

  bool Open(); // opens the source set up by the caller
  Status Decode(WhVideoFrame& frame, bool convert);
  Status DecodePooled(WhVideoFrame& frame, bool convert);
  Status Deliver(WhVideoFrame& frame, bool convert);
  int64_t GuessTime(int64_t pts, int64_t dts);
  bool Convert(WhVideoFrame& frame);
  void Stamp(WhVideoFrame& frame);
};

bool WhVideoDecoder::Impl::Open() {
  auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
  if (buffer == nullptr) return Fail("out of memory", AVERROR(ENOMEM));
  Io = avio_alloc_context(buffer, kIoBufferSize, 0, &Source, &WhVideoSource::Read, nullptr, &WhVideoSource::Seek);
  if (Io == nullptr) {
    av_free(buffer);
    return Fail("out of memory", AVERROR(ENOMEM));
  }
  Format = avformat_alloc_context();
  if (Format == nullptr) return Fail("out of memory", AVERROR(ENOMEM));
  Format->pb = Io;
  Format->flags |= AVFMT_FLAG_CUSTOM_IO;
  Format->io_open = &DenyNestedOpen;
  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", "none", 0);
  int ret = avformat_open_input(&Format, "", nullptr, &options); // frees Format on failure
  av_dict_free(&options);
  if (ret < 0) return Fail("not a clip: " + ErrorString(ret), ret);
  ret = avformat_find_stream_info(Format, nullptr);
  if (ret < 0) return Fail("unreadable streams: " + ErrorString(ret), ret);

  const AVCodec* decoder = nullptr;
  ret = av_find_best_stream(Format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
  if (ret < 0 || decoder == nullptr) return Fail("no decodable video stream", ret < 0 ? ret : -1);
  StreamIndex = ret;
  for (unsigned i = 0; i < Format->nb_streams; ++i)
    if (static_cast<int>(i) != StreamIndex) Format->streams[i]->discard = AVDISCARD_ALL;
  const AVStream* stream = Format->streams[StreamIndex];
  const AVCodecParameters* par = stream->codecpar;
  if ((par->width != 0 || par->height != 0) && !SizeAllowed(par->width, par->height)) {
    char why[200];
    std::snprintf(why, sizeof why,
                  "pictures of %d x %d are larger than the largest clip played (%d on a side, %lld pixels)", par->width,
                  par->height, WhVideoMaxDimension, static_cast<long long>(WhVideoMaxPixels));
    return Fail(why, -1);
  }
  TimeBase = stream->time_base;

  AVRational rate = stream->avg_frame_rate;
  if (rate.num <= 0 || rate.den <= 0) rate = stream->r_frame_rate;
  if (rate.num > 0 && rate.den > 0) {
    const LONGLONG interval = av_rescale(1000000, rate.den, rate.num);
    IntervalUs = interval > 0 ? std::clamp<LONGLONG>(interval, kMinIntervalUs, WhVideoMaxGapUs) : kDefaultIntervalUs;
  }

  Codec = avcodec_alloc_context3(decoder);
  if (Codec == nullptr) return Fail("out of memory", AVERROR(ENOMEM));
  ret = avcodec_parameters_to_context(Codec, par);
  if (ret < 0) return Fail("bad codec parameters: " + ErrorString(ret), ret);
  Codec->pkt_timebase = TimeBase;
  // Frame threads: each thread decodes a picture of its own, so a large clip
  // keeps up with its time stamps; a codec without them splits each picture
  // into slices instead, where it can.
  Codec->thread_count = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, kMaxDecodeThreads));
  Codec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
  Codec->max_pixels = WhVideoMaxPixels;
  ret = avcodec_open2(Codec, decoder, nullptr);
  if (ret < 0) return Fail("decoder did not start: " + ErrorString(ret), ret);
  Packet = av_packet_alloc();
  Picture = av_frame_alloc();
  if (Packet == nullptr || Picture == nullptr) return Fail("out of memory", AVERROR(ENOMEM));
  // Codecs whose decoder cannot spread one clip over threads by itself get a
  // pool of contexts decoding pictures side by side (without it, a large clip
  // decodes on one core). Pictures under 1280 x 720 keep up on one context, so
  // they are spared the pool's threads unless a count was asked for.
  const unsigned hardware = std::clamp(std::thread::hardware_concurrency(), 1u, kMaxDecodeThreads);
  const bool large = static_cast<long long>(par->width) * par->height >= kPoolMinPixels;
  const int workers = ContextsWanted > 0 ? std::min<int>(ContextsWanted, kMaxDecodeThreads)
                                         : (large ? static_cast<int>(hardware) : 1);
  if (workers > 1 && WhVideoDecodePool::Suits(decoder)) Pooled = Pool.Start(decoder, par, TimeBase, workers);
  return true;
}

WhVideoDecoder::Status WhVideoDecoder::Impl::Decode(WhVideoFrame& frame, bool convert) {
  if (Final != Status::Frame) return Final;
  if (Pooled) return DecodePooled(frame, convert);
  int packets = 0;
  int refused = 0;
  for (;;) {
    int ret = avcodec_receive_frame(Codec, Picture);
    if (ret == 0) return Deliver(frame, convert);
    if (ret == AVERROR_EOF) {
      if (ReadError != 0) return FailDecode("clip breaks off: " + ErrorString(ReadError), ReadError);
      Final = Status::End;
      return Status::End;
    }
    if (ret != AVERROR(EAGAIN)) {
      if (++refused > WhVideoMaxBadPackets) return FailDecode("undecodable picture: " + ErrorString(ret), ret);
      continue;
    }
    if (Draining) { // a drained decoder must end with EOF; do not wait on it
      Final = Status::End;
      return Status::End;
    }
    if (++packets > WhVideoMaxPacketsPerFrame) return FailDecode("no picture in the stream", -1);

    ret = av_read_frame(Format, Packet);
    if (ret < 0) {
      if (ret != AVERROR_EOF && !avio_feof(Format->pb)) ReadError = ret;
      Draining = true;
      avcodec_send_packet(Codec, nullptr);
      continue;
    }
    if (Packet->stream_index != StreamIndex) {
      av_packet_unref(Packet);
      continue;
    }
    ret = avcodec_send_packet(Codec, Packet);
    av_packet_unref(Packet);
    if (ret < 0 && ret != AVERROR(EAGAIN)) {
      // A damaged packet is skipped, as players do; a stream of them ends the clip.
      if (++refused > WhVideoMaxBadPackets) return FailDecode("undecodable stream: " + ErrorString(ret), ret);
      continue;
    }
    refused = 0;
  }
}

// Hands out the decoded picture in Picture.
WhVideoDecoder::Status WhVideoDecoder::Impl::Deliver(WhVideoFrame& frame, bool convert) {
  if (!SizeAllowed(Picture->width, Picture->height)) {
    av_frame_unref(Picture);
    return FailDecode("picture size out of range", -1);
  }
  Stamp(frame); // reads the picture's own time stamp, so before the picture moves on
  std::shared_ptr<AVFrame> coded(av_frame_alloc(), [](AVFrame* f) { av_frame_free(&f); });
  if (coded == nullptr) {
    av_frame_unref(Picture);
    return FailDecode("out of memory", AVERROR(ENOMEM));
  }
  av_frame_move_ref(coded.get(), Picture);
  frame.Coded = std::move(coded);
  frame.Width = frame.Coded->width;
  frame.Height = frame.Coded->height;
  ++Delivered;
  if (convert && !Convert(frame)) return Status::Error;
  return Status::Frame;
}

// The same steps as Decode, with packets decoded ahead on the pool and their
// outcomes taken in packet order: a refused packet or picture counts as it
// does there, and a damaged picture is dropped.
WhVideoDecoder::Status WhVideoDecoder::Impl::DecodePooled(WhVideoFrame& frame, bool convert) {
  int packets = 0;
  int refused = 0;
  for (;;) {
    while (HeldNext < Held.Outcomes.size()) {
      WhVideoDecodePool::Outcome& o = Held.Outcomes[HeldNext++];
      if (o.Frame != nullptr) {
        av_frame_unref(Picture);
        av_frame_move_ref(Picture, o.Frame);
        Picture->best_effort_timestamp = GuessTime(Picture->pts, Picture->pkt_dts);
        return Deliver(frame, convert);
      }
      if (++refused > WhVideoMaxBadPackets) return FailDecode("undecodable picture: " + ErrorString(o.Error), o.Error);
    }
    Held.Clear();
    HeldNext = 0;
    while (!Draining && Pool.Pending() < Pool.Capacity()) {
      const int ret = av_read_frame(Format, Packet);
      if (ret < 0) {
        if (ret != AVERROR_EOF && !avio_feof(Format->pb)) ReadError = ret;
        Draining = true;
        break;
      }
      if (Packet->stream_index != StreamIndex) {
        av_packet_unref(Packet);
        continue;
      }
      Pool.Submit(Packet);
    }
    if (Pool.Pending() == 0) { // the input is over and every packet was handed out
      if (ReadError != 0) return FailDecode("clip breaks off: " + ErrorString(ReadError), ReadError);
      Final = Status::End;
      Finish();
      return Status::End;
    }
    if (++packets > WhVideoMaxPacketsPerFrame) return FailDecode("no picture in the stream", -1);
    Pool.Take(Held);
    if (Held.SendError < 0 && Held.SendError != AVERROR(EAGAIN)) {
      if (++refused > WhVideoMaxBadPackets)
        return FailDecode("undecodable stream: " + ErrorString(Held.SendError), Held.SendError);
    } else {
      refused = 0;
    }
  }
}

// The picture's time: its own stamp unless those have gone wrong (stepped
// back) more often than its packet's have.
int64_t WhVideoDecoder::Impl::GuessTime(int64_t pts, int64_t dts) {
  if (dts != AV_NOPTS_VALUE) {
    FaultyDts += dts <= LastDts;
    LastDts = dts;
  }
  if (pts != AV_NOPTS_VALUE) {
    FaultyPts += pts <= LastPts;
    LastPts = pts;
  }
  if ((FaultyPts <= FaultyDts || dts == AV_NOPTS_VALUE) && pts != AV_NOPTS_VALUE) return pts;
  return dts;
}

bool WhVideoDecoder::Impl::Convert(WhVideoFrame& frame) {
  if (frame.Coded == nullptr) return true;
  const std::shared_ptr<AVFrame> picture = std::move(frame.Coded);
  const int w = picture->width;
  const int h = picture->height;
  if (!SizeAllowed(w, h)) {
    FailDecode("picture size out of range", -1);
    return false;
  }
  const size_t rowBytes = static_cast<size_t>(w) * 4;
  std::uint8_t* row0 = Converted.Prepare(w * 4, h);
  if (!WhVideoScaler::Takes(picture->format)) {
    FailDecode("unconvertible picture format", -1);
    return false;
  }
  if (!Scaler.Scale(*picture, row0, Converted.RowStride(), w, h, AV_PIX_FMT_RGBA)) {
    FailDecode("picture conversion failed", -1);
    return false;
  }
  frame.Rgba.resize(rowBytes * static_cast<size_t>(h));
  for (int y = 0; y < h; ++y)
    std::memcpy(frame.Rgba.data() + rowBytes * static_cast<size_t>(y), Converted.Row(y), rowBytes);
  frame.Width = w;
  frame.Height = h;
  return true;
}

// Gives the picture its index, time and duration: times count from the first
// picture and keep the clip's own spacing. A step back or one further than
// WhVideoMaxGapUs (joined pieces, a damaged time code, a hostile clip) is a
// break: the clock moves so that this picture is due one interval after the
// previous one and the pictures after it keep their spacing from there, so a
// clip neither holds a picture for ever nor races through the rest of it.
// A step forward that lands where a timeline before a break goes on (a
// stretch of stamps that stepped back, then returns) goes back onto that
// timeline rather than waiting out the step.
void WhVideoDecoder::Impl::Stamp(WhVideoFrame& frame) {
  bool have = Picture->best_effort_timestamp != AV_NOPTS_VALUE;
  LONGLONG us = 0;
  if (have) {
    us = av_rescale_q(Picture->best_effort_timestamp, TimeBase, kMicroseconds);
    have = us > -kTimeLimitUs && us < kTimeLimitUs;
  }
  LONGLONG duration = IntervalUs;
  if (Picture->pkt_duration > 0) {
    const LONGLONG d = av_rescale_q(Picture->pkt_duration, TimeBase, kMicroseconds);
    if (d > 0 && d <= WhVideoMaxGapUs) duration = d;
  }

  LONGLONG t = 0;
  if (Delivered == 0) {
    if (have) {
      BaseUs = us;
      BaseKnown = true;
    }
  } else {
    const LONGLONG expected = PrevTimeUs + PrevDurationUs;
    if (have && !BaseKnown) {
      BaseUs = us - expected;
      BaseKnown = true;
    }
    t = have ? us - BaseUs : expected;
    if (have && t > expected) {
      for (const LONGLONG earlier : EarlierBasesUs) {
        const LONGLONG back = us - earlier;
        if (back >= PrevTimeUs && back < t && back <= expected + IntervalUs) {
          BaseUs = earlier;
          t = back;
          break;
        }
      }
    }
    if (t < PrevTimeUs || t > PrevTimeUs + WhVideoMaxGapUs) {
      if (have) {
        EarlierBasesUs.push_front(BaseUs);
        if (EarlierBasesUs.size() > kEarlierBases) EarlierBasesUs.pop_back();
        BaseUs = us - expected;
      }
      t = expected;
    }
  }
  frame.Index = Delivered;
  frame.TimeUs = t;
  frame.DurationUs = duration;
  PrevTimeUs = t;
  PrevDurationUs = duration;
}

WhVideoDecoder::WhVideoDecoder() : Impl_p(std::make_unique<Impl>()) { InstallLogOnce(); }

WhVideoDecoder::~WhVideoDecoder() = default;

bool WhVideoDecoder::OpenFile(const char* path) {
  Close();
  if (path == nullptr) return Impl_p->Fail("no file name", -1);
  FILE* f = WhOpenRegularFile(path, WhStreamedFileCap); // decoded as it plays, through our own reads
  if (f == nullptr)
    return Impl_p->Fail(std::string("cannot open ") + path + ": " + std::strerror(errno), AVERROR(ENOENT));
  Impl_p->ContextsWanted = ContextsWanted;
  Impl_p->Source.File = f;
  if (fseeko(f, 0, SEEK_END) != 0 || (Impl_p->Source.Size = ftello(f)) < 0 || fseeko(f, 0, SEEK_SET) != 0) {
    Close();
    return Impl_p->Fail(std::string("cannot read ") + path, AVERROR(EIO));
  }
  if (Impl_p->Open()) return true;
  const std::string why = Impl_p->Error;
  const int code = Impl_p->ErrorNumber;
  Close();
  return Impl_p->Fail(why, code);
}

bool WhVideoDecoder::OpenMemory(const unsigned char* data, size_t size) {
  Close();
  if (data == nullptr && size > 0) return Impl_p->Fail("no data", -1);
  Impl_p->ContextsWanted = ContextsWanted;
  Impl_p->Source.Data = data;
  Impl_p->Source.Size = static_cast<LONGLONG>(size);
  if (Impl_p->Open()) return true;
  const std::string why = Impl_p->Error;
  const int code = Impl_p->ErrorNumber;
  Close();
  return Impl_p->Fail(why, code);
}

void WhVideoDecoder::Close() { Impl_p = std::make_unique<Impl>(); }

bool WhVideoDecoder::IsOpen() const { return Impl_p->Codec != nullptr && Impl_p->Picture != nullptr; }

WhVideoDecoder::Status WhVideoDecoder::DecodeFrame(WhVideoFrame& frame) {
  if (!IsOpen()) {
    Impl_p->Fail("no clip open", -1);
    return Status::Error;
  }
  return Impl_p->Decode(frame, true);
}

WhVideoDecoder::Status WhVideoDecoder::DecodePicture(WhVideoFrame& frame) {
  if (!IsOpen()) {
    Impl_p->Fail("no clip open", -1);
    return Status::Error;
  }
  return Impl_p->Decode(frame, false);
}

bool WhVideoDecoder::ConvertFrame(WhVideoFrame& frame) { return Impl_p->Convert(frame); }

int WhVideoDecoder::VideoWidth() const { return IsOpen() ? Impl_p->Codec->width : 0; }

int WhVideoDecoder::VideoHeight() const { return IsOpen() ? Impl_p->Codec->height : 0; }

void WhVideoDecoder::SetDecodeContexts(int contexts) { ContextsWanted = std::max(contexts, 0); }

int WhVideoDecoder::DecodeContexts() const { return std::max(Impl_p->Pool.Workers(), 1); }

int WhVideoDecoder::FramesDecoded() const { return Impl_p->Delivered; }

const std::string& WhVideoDecoder::ErrorText() const { return Impl_p->Error; }

int WhVideoDecoder::ErrorCode() const { return Impl_p->ErrorNumber; }
