#include "tools/netcourier/CliHost.h"

#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>

namespace netcourier_cli {
namespace {

constexpr int kBarWidth = 40;

void EventLine(const nlohmann::ordered_json& event) { std::cerr << event.dump() << '\n' << std::flush; }

}  // namespace

std::string BytesAsUtf8(const std::string& bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      text += c;
    } else {
      text += static_cast<char>(0xC0 | (byte >> 6));
      text += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return text;
}

std::string ProgressBar(int16_t percent) {
  const int filled = percent * kBarWidth / 100;
  return std::string(filled, '#') + std::string(kBarWidth - filled, '.');
}

bool CliHost::Succeeded(const std::string& uniqueID) const {
  const auto found = outcomes_.find(uniqueID);
  return found != outcomes_.end() && found->second;
}

void CliHost::OnPercentComplete(int16_t val, const std::string& uniqueID) {
  if (options_.events) {
    EventLine({{"event", "OnPercentComplete"}, {"val", val}, {"uniqueID", BytesAsUtf8(uniqueID)}});
  }
  if (!options_.progressBar || options_.silent || options_.events) return;
  std::cerr << '\r' << ProgressBar(val) << ' ' << val << '%' << std::flush;
  progressShown_ = true;
}

void CliHost::OnCompleted(const std::string& URL, int32_t portIn, const std::string& RetValue, bool isBinary,
                          bool success, const std::string& uniqueID) {
  EndProgressLine();
  if (options_.events) {
    EventLine({{"event", "OnCompleted"},
               {"URL", BytesAsUtf8(URL)},
               {"portIn", portIn},
               {"RetValue", BytesAsUtf8(RetValue)},
               {"isBinary", isBinary},
               {"success", success},
               {"uniqueID", BytesAsUtf8(uniqueID)}});
  }
  // A failure report follows the processed reply it belongs to and overrides it.
  outcomes_[uniqueID] = success;
  if (!success) return;
  if (options_.includeHead) std::cout << courier_->Head() << "\r\n\r\n";
  if (isBinary) {
    Note("saved " + courier_->SavedFileName() + " (server's name: " + courier_->DownloadedFileName() + ")");
  } else {
    lastText_ = RetValue;
    std::cout.write(RetValue.data(), static_cast<std::streamsize>(RetValue.size()));
  }
  std::cout.flush();
}

void CliHost::OnError(int16_t Number, const std::string& Description, int32_t, const std::string&,
                      const std::string&, int32_t, bool, const std::string& uniqueID) {
  EndProgressLine();
  if (options_.events) {
    EventLine({{"event", "OnError"},
               {"Number", Number},
               {"Description", BytesAsUtf8(Description)},
               {"uniqueID", BytesAsUtf8(uniqueID)}});
  }
  outcomes_[uniqueID] = false;
}

void CliHost::Note(const std::string& text) const {
  if (!options_.silent) std::cerr << text << '\n';
}

void CliHost::EndProgressLine() {
  if (!progressShown_) return;
  std::cerr << '\n';
  progressShown_ = false;
}

}  // namespace netcourier_cli
