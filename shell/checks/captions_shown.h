// CaptionsShown: the developer flag and the captions switch turned on in memory for a few steps of a check
// (nothing is stored), and both put back as they were when it goes, whatever ends the steps (a failed check,
// a return, a run cancelled with its node).
//
//   {
//     CaptionsShown shown(*session, *captions);
//     captions->show_text("הרצפה היא לבה", "school", 1800);
//     ...
//   }  // the server's flag and the stored switch are back
#pragma once

#include "engine/core/object.h"
#include "shell/captions.h"
#include "shell/session.h"

namespace qavrin {

class CaptionsShown {
 public:
  CaptionsShown(Session& session, Captions& captions)
      : _session(&session), _captions(&captions), _gombi(session.gombi()), _enabled(captions.enabled()) {
    session._set_gombi(true);
    captions._set_enabled(true);
  }
  ~CaptionsShown() {
    if (Session* s = _session.get()) s->_set_gombi(_gombi);
    if (Captions* c = _captions.get()) c->_set_enabled(_enabled);
  }
  CaptionsShown(const CaptionsShown&) = delete;
  CaptionsShown& operator=(const CaptionsShown&) = delete;

 private:
  qv::Weak<Session> _session;
  qv::Weak<Captions> _captions;
  bool _gombi;
  bool _enabled;
};

}  // namespace qavrin
