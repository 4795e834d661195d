#include "engine/audio/audio_server.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>

#include "engine/audio/audio_player.h"
#include "engine/core/log.h"
#include "engine/core/scene_tree.h"

namespace qv::audio {
namespace {

AudioServer* g_current = nullptr;

// SDL's audio, once started, stays up for the rest of the process. Stopping it waits for the backend's
// device-watch thread, which sleeps in tenths of a second and then scans the devices once more: up to a
// tenth of a second and more at every quit, for nothing, since the process is ending anyway (and a later
// server reuses it at no cost).
bool start_sdl_audio() {
  static const bool started = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
  return started;
}

}  // namespace

AudioServer::AudioServer(SceneTree& tree, AudioOutput output) {
  int rate_hz = WANTED_RATE_HZ;
  if (output == AudioOutput::Device) {
    if (start_sdl_audio()) {
      SDL_AudioSpec want{};
      want.freq = WANTED_RATE_HZ;
      want.format = AUDIO_F32SYS;
      want.channels = Mixer::CHANNELS;
      want.samples = DEVICE_BUFFER_FRAMES;
      want.callback = &AudioServer::device_callback;
      want.userdata = this;
      SDL_AudioSpec have{};
      // NOTE: SDL converts to the device's own format and channels; only the rate is taken as the device
      // offers it, so the mixer resamples once, not SDL a second time.
      _device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
      if (_device != 0) {
        rate_hz = have.freq;
      } else {
        log_warning("audio", "no audio device, playing silently: {}", SDL_GetError());
      }
    } else {
      log_warning("audio", "no audio, playing silently: {}", SDL_GetError());
    }
  }
  _mixer = std::make_unique<Mixer>(rate_hz);
  _scratch.assign(static_cast<size_t>(DEVICE_BUFFER_FRAMES) * Mixer::CHANNELS, 0.0f);
  tree.frame_started.connect(*this, [this](double dt_s) { on_frame(dt_s); });
  g_current = this;
  // The device opens paused; it starts calling back only now that the mixer exists.
  if (_device != 0) SDL_PauseAudioDevice(_device, 0);
}

AudioServer::~AudioServer() {
  if (g_current == this) g_current = nullptr;
  // Closing waits for the device's thread, so the mixer is no longer in use when it goes.
  if (_device != 0) SDL_CloseAudioDevice(_device);
}

AudioServer* AudioServer::current() {
  return g_current;
}

void AudioServer::add_bus(std::string_view name) {
  if (!name.empty()) _mixer->add_bus(name);
}

bool AudioServer::has_bus(std::string_view name) const {
  return _mixer->bus_index(name) >= 0;
}

void AudioServer::set_bus_volume_db(std::string_view name, double gain_db) {
  _mixer->set_bus_volume_db(_mixer->bus_index(name), gain_db);
}

double AudioServer::bus_volume_db(std::string_view name) const {
  return _mixer->bus_volume_db(_mixer->bus_index(name));
}

void AudioServer::set_bus_muted(std::string_view name, bool muted) {
  _mixer->set_bus_muted(_mixer->bus_index(name), muted);
}

bool AudioServer::is_bus_muted(std::string_view name) const {
  return _mixer->is_bus_muted(_mixer->bus_index(name));
}

std::vector<float> AudioServer::render(int frames) {
  if (_device != 0 || frames <= 0) return {};
  std::vector<float> out(static_cast<size_t>(frames) * Mixer::CHANNELS);
  _mixer->mix(out.data(), frames);
  return out;
}

int AudioServer::bus_for(std::string_view bus) const {
  const int index = _mixer->bus_index(bus);
  if (index >= 0) return index;
  log_warning("audio", "no bus '{}'; playing through {}", bus, MASTER_BUS);
  return 0;
}

void AudioServer::attach(VoiceId id, AudioPlayer* player) {
  _attached.push_back({id, Weak<AudioPlayer>(player)});
}

void AudioServer::detach(VoiceId id) {
  std::erase_if(_attached, [&](const Attached& a) { return a.id == id; });
  _mixer->remove_voice(id);
}

void AudioServer::on_frame(double dt_s) {
  // Streams top up first, so that a frame clock without a device has something to mix.
  _feeding = _attached;
  for (const Attached& a : _feeding) {
    if (AudioPlayer* p = a.player.get(); p && p->_voice == a.id) p->feed();
  }
  if (_device == 0) advance_without_device(dt_s);

  _finished.clear();
  _mixer->collect_finished(_finished);
  if (_finished.empty()) return;
  _reporting.clear();
  _reported.clear();
  for (VoiceId id : _finished) {
    auto it = std::find_if(_attached.begin(), _attached.end(), [&](const Attached& a) { return a.id == id; });
    _reported.push_back(_mixer->progress(id));
    _reporting.push_back(it != _attached.end() ? *it : Attached{id, nullptr});
    if (it != _attached.end()) _attached.erase(it);
    _mixer->remove_voice(id);
  }
  // A listener may play again, stop others or free players; each report checks its player anew.
  for (size_t i = 0; i < _reporting.size(); ++i) {
    Weak<AudioPlayer> player = _reporting[i].player;
    if (AudioPlayer* p = player.get(); p && p->_voice == _reporting[i].id) p->end(_reported[i]);
  }
}

void AudioServer::advance_without_device(double dt_s) {
  _owed_frames += std::max(dt_s, 0.0) * _mixer->mix_rate_hz();
  auto frames = static_cast<int64_t>(std::floor(_owed_frames));
  _owed_frames -= static_cast<double>(frames);
  while (frames > 0) {
    const int chunk = static_cast<int>(std::min<int64_t>(frames, DEVICE_BUFFER_FRAMES));
    _mixer->mix(_scratch.data(), chunk);
    frames -= chunk;
  }
}

void AudioServer::device_callback(void* self, unsigned char* stream, int bytes) {
  auto* server = static_cast<AudioServer*>(self);
  server->_mixer->mix(reinterpret_cast<float*>(stream),
                      bytes / static_cast<int>(sizeof(float) * Mixer::CHANNELS));
}

}  // namespace qv::audio
