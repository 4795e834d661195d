// Services: the app's long-lived services as one value. The Shell makes each service once and hands this
// value, once and before the node joins the tree, to every service and screen that uses some of them; each
// takes the members it reads. Every member is a Weak, checked at each use: a member the owner has none of
// stays null (Boot's own Net has no session, a test hands only what the class under test reads), and a
// screen never keeps a service alive or reads it after it is freed.
//
//   auto menu = std::make_unique<UserMenu>();
//   menu->set_services(services());              // the Shell's whole set
//   net->set_services({.session = session});     // just what the Net reads
//
// ServiceHost is what a page that the Shell opens may ask of the Shell: its services. The Shell implements
// it; a page holds a ServiceHost, never the Shell, so the page's library builds and links below the Shell's.
#pragma once

#include <string>

#include "engine/core/node.h"
#include "engine/core/object.h"

namespace qavrin {

class Captions;
class Hub;
class Live;
class Net;
class Packs;
class Session;
class Sfx;
class Voice;

struct Services {
  qv::Weak<Session> session{};
  qv::Weak<Hub> hub{};
  qv::Weak<Net> net{};
  qv::Weak<Voice> voice{};
  qv::Weak<Captions> captions{};
  qv::Weak<Packs> packs{};
  qv::Weak<Live> live{};
  qv::Weak<Sfx> sfx{};
};

class ServiceHost : public qv::Node {
 public:
  using qv::Node::Node;
  // The host's services; a member is null when the host has none of it.
  virtual const Services& services() const = 0;
};

}  // namespace qavrin
