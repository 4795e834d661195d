// PcmPlayer: plays a PcmClip, resampled to the device's rate.
#pragma once

#include <memory>
#include <string>

#include "engine/audio/audio_player.h"
#include "engine/audio/pcm_clip.h"

namespace qv::audio {

class PcmPlayer : public AudioPlayer {
 public:
  // Plays through AudioServer::current() as it is now.
  explicit PcmPlayer(std::string name = "PcmPlayer");
  PcmPlayer(std::string name, AudioServer* server);

  // The clip that the next play() starts; what plays now goes on with the clip it started with.
  void set_clip(std::shared_ptr<const PcmClip> clip) { _clip = std::move(clip); }
  const std::shared_ptr<const PcmClip>& clip() const { return _clip; }

  // Nothing starts without a clip or a server; what played before stops either way.
  void play() override;

  // Clip samples played since the last play() (every pass of a loop counted); the clip's length once
  // finished.
  int64_t played_samples() const { return played_frames(); }

 private:
  void looping_changed() override;

  std::shared_ptr<const PcmClip> _clip;
};

}  // namespace qv::audio
