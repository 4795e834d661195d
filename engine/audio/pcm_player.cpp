/*
 * Plays the clip as a voice on the server's mixer and passes looping changes on to that voice.
 */
#include "engine/audio/pcm_player.h"

#include "engine/audio/audio_server.h"

namespace qv::audio {

PcmPlayer::PcmPlayer(std::string name) : PcmPlayer(std::move(name), AudioServer::current()) {}

PcmPlayer::PcmPlayer(std::string name, AudioServer* server) : AudioPlayer(std::move(name), server) {}

void PcmPlayer::play() {
  Mixer* m = mixer();
  // begin() is called with 0 when there is no mixer or clip.
  begin(m && _clip ? m->add_clip_voice(_clip, gain(), bus_index()) : 0);
  if (m && voice()) m->set_voice_looping(voice(), is_looping());
}

void PcmPlayer::looping_changed() {
  if (Mixer* m = mixer(); m && voice()) m->set_voice_looping(voice(), is_looping());
}

}  // namespace qv::audio
