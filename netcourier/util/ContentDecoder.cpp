#include "netcourier/util/ContentDecoder.h"

#include <vector>

#include "netcourier/util/BrotliDecoder.h"
#include "netcourier/util/ZlibDecoder.h"
#include "netcourier/util/ZstdDecoder.h"
#include "platform/com/TextForms.h"
#include "platform/com/TextFunctions.h"

namespace netcourier {
namespace {

// A body with more codings than this is taken as it came: each layer costs a decoder.
constexpr size_t kMaxCodings = 5;

std::unique_ptr<ContentDecoder> DecoderFor(std::string_view coding) {
  if (coding == "gzip" || coding == "x-gzip") return std::make_unique<ZlibDecoder>(ZlibDecoder::Wrapper::Gzip);
  if (coding == "deflate") return std::make_unique<ZlibDecoder>(ZlibDecoder::Wrapper::Zlib);
  if (coding == "br") return std::make_unique<BrotliDecoder>();
  if (coding == "zstd") return std::make_unique<ZstdDecoder>();
  return nullptr;
}

// Codings applied one over another: the last applied is undone first, its output feeding
// the decoder of the coding before it.
class LayeredDecoder final : public ContentDecoder {
 public:
  explicit LayeredDecoder(std::vector<std::unique_ptr<ContentDecoder>> outermostFirst)
      : layers_(std::move(outermostFirst)) {}

  bool Feed(std::string_view coded, const Sink& sink) override { return FeedLayer(0, coded, sink); }
  bool Finished() const override {
    for (const auto& layer : layers_) {
      if (!layer->Finished()) return false;
    }
    return true;
  }
  std::string Failure() const override {
    for (const auto& layer : layers_) {
      if (!layer->Failure().empty()) return layer->Failure();
    }
    return {};
  }

 private:
  bool FeedLayer(size_t index, std::string_view coded, const Sink& sink) {
    if (index == layers_.size()) return sink(coded);
    return layers_[index]->Feed(coded, [&](std::string_view decoded) { return FeedLayer(index + 1, decoded, sink); });
  }

  std::vector<std::unique_ptr<ContentDecoder>> layers_;
};

// The codings of the value in the order applied, lower-cased, "identity" left out.
std::vector<std::string> CodingsOf(std::string_view contentEncoding) {
  std::vector<std::string> codings;
  for (const std::string_view item : platform::com::Split(contentEncoding, ',')) {
    std::string coding = platform::com::LowerCase(platform::com::TrimBlanks(item));
    if (!coding.empty() && coding != "identity") codings.push_back(std::move(coding));
  }
  return codings;
}

}  // namespace

std::unique_ptr<ContentDecoder> MakeContentDecoder(std::string_view contentEncoding) {
  const std::vector<std::string> codings = CodingsOf(contentEncoding);
  if (codings.empty() || codings.size() > kMaxCodings) return nullptr;
  std::vector<std::unique_ptr<ContentDecoder>> layers;
  for (auto coding = codings.rbegin(); coding != codings.rend(); ++coding) {
    std::unique_ptr<ContentDecoder> layer = DecoderFor(*coding);
    if (!layer) return nullptr;
    layers.push_back(std::move(layer));
  }
  if (layers.size() == 1) return std::move(layers.front());
  return std::make_unique<LayeredDecoder>(std::move(layers));
}

}  // namespace netcourier
