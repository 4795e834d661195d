/*
 * Keeps at most one mixer voice and passes setting changes on to it while it plays. A subclass
 * starts the voice and hands it to begin(), which attaches it to the server; end() or
 * release_voice() later clears it. The server is held weakly and looked up on each use, so
 * settings are still stored without one.
 */
#include "engine/audio/audio_player.h"

#include <algorithm>
#include <cmath>

#include "engine/audio/audio_server.h"

namespace qv::audio {

AudioPlayer::AudioPlayer(std::string name, AudioServer* server)
    : Node(std::move(name)), _server(server), _bus(MASTER_BUS) {}

AudioPlayer::~AudioPlayer() {
  release_voice();
}

void AudioPlayer::set_volume_db(double gain_db) {
  _volume_db = gain_db;
  if (Mixer* m = mixer(); m && _voice) m->set_voice_gain(_voice, gain());
}

void AudioPlayer::set_pitch_scale(double pitch) {
  // Clamping alone would let NaN through, so non-finite values become 1.
  _pitch = std::isfinite(pitch) ? std::clamp(pitch, Mixer::MIN_PITCH, Mixer::MAX_PITCH) : 1.0;
  if (Mixer* m = mixer(); m && _voice) m->set_voice_pitch(_voice, _pitch);
}

void AudioPlayer::set_looping(bool looping) {
  if (_looping == looping) return;
  _looping = looping;
  looping_changed();
}

void AudioPlayer::set_bus(std::string name) {
  _bus = std::move(name);
  if (Mixer* m = mixer(); m && _voice) m->set_voice_bus(_voice, bus_index());
}

void AudioPlayer::stop() {
  if (!is_playing()) return;
  // Progress is read first, because releasing forgets the voice.
  _last = mixer()->progress(_voice);
  release_voice();
}

bool AudioPlayer::is_playing() const {
  return _voice != 0 && _server;
}

double AudioPlayer::position_s() const {
  return is_playing() ? mixer()->progress(_voice).position_s : _last.position_s;
}

int64_t AudioPlayer::played_frames() const {
  return is_playing() ? mixer()->progress(_voice).frames : _last.frames;
}

Mixer* AudioPlayer::mixer() const {
  AudioServer* s = _server.get();
  return s ? &s->mixer() : nullptr;
}

int AudioPlayer::bus_index() const {
  AudioServer* s = _server.get();
  return s ? s->bus_for(_bus) : 0;
}

void AudioPlayer::begin(VoiceId voice) {
  release_voice();
  _last = {};
  AudioServer* s = _server.get();
  if (!s || voice == 0) return;
  _voice = voice;
  if (_pitch != 1.0) s->mixer().set_voice_pitch(voice, _pitch);
  s->attach(voice, this);
}

void AudioPlayer::end(const VoiceProgress& last) {
  _last = last;
  _voice = 0;
  // Emitted last, with the voice already cleared, so a listener can call play() and its new voice
  // is not overwritten.
  finished.emit();
}

void AudioPlayer::release_voice() {
  if (_voice == 0) return;
  if (AudioServer* s = _server.get()) s->detach(_voice);
  _voice = 0;
}

}  // namespace qv::audio
