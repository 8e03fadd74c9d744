// A record written by hand the way the generator writes one with owned children: one constructor
// argument, one settable attribute and two SerdesConfig children. It lets the child runtime be
// tested on its own, whatever records the generated modules hold.
#pragma once

#include <HwQurvelTypes.h>

#include <Zel/Runtime/RecordChild.h>
#include <Zel/Testing/AttrLogTesting.h>

#include <string>
#include <vector>

namespace childrentest {

using Hardware::Qurvel::SerdesConfig;
using Hardware::Qurvel::SerdesDriveParams;

class Holder;

} // namespace childrentest

namespace childrentest {

class Holder : public Zel::Entity {
public:
  class NotifieeConst;
  class Notifiee;
  class ZelNboAttrLogSa;
  class GenericIf_;
  class _Type;
  struct ZelTable;
  using ZelBase = Zel::Entity;
  static constexpr char const* zelBareName = "Holder";
  static constexpr char const* zelFullName = "Test::Holder";

  Holder(Zel::Name name, std::uint8_t lane) : Zel::Entity(name), lane_(lane) {}
  ~Holder() override;

  std::uint8_t lane() const {
    readCountInc();
    return lane_;
  }
  std::uint8_t fapId() const {
    readCountInc();
    return fapId_;
  }
  Zel::Ptr<SerdesConfig> lineSerdesConfig() const {
    readCountInc();
    return lineSerdesConfig_;
  }
  Zel::Ptr<SerdesConfig> systemSerdesConfig() const {
    readCountInc();
    return systemSerdesConfig_;
  }
  void fapIdIs(std::uint8_t fapId);
  // Virtual, as on a record that stands in for a base: the runtime must not go around it.
  virtual Zel::ValidPtr<SerdesConfig> lineSerdesConfigIs(bool tx, bool rx, SerdesDriveParams const& params,
                                                         SerdesDriveParams const& overrides);
  Zel::Ptr<SerdesConfig> lineSerdesConfigDel();
  Zel::Ptr<SerdesConfig> newLineSerdesConfig(bool tx, bool rx, SerdesDriveParams const& params,
                                             SerdesDriveParams const& overrides);
  Zel::ValidPtr<SerdesConfig> systemSerdesConfigIs(bool tx, bool rx, SerdesDriveParams const& params,
                                                   SerdesDriveParams const& overrides);
  Zel::Ptr<SerdesConfig> systemSerdesConfigDel();

  static Zel::ZelType* _fwkType();
  Zel::ZelType const* fwkType() const override { return _fwkType(); }
  bool zelHasAttrLogInterface() const override { return true; }

  Zel::Ptr<Zel::Entity::ZelNboAttrLogSa const> zelNboAttrLogSa(Zel::Ptr<Zel::NboAttrLog::Out const> const& out) const override {
    return Zel::Runtime::findAdapter(*this, out);
  }
  Zel::Ptr<Zel::Entity::ZelNboAttrLogSa> zelNboAttrLogSa(Zel::Ptr<Zel::NboAttrLog::Out const> const& out) override {
    return Zel::Runtime::findAdapter(*this, out);
  }
  Zel::ValidPtr<Zel::Entity::ZelNboAttrLogSa> zelNboAttrLogSaIs(Zel_BitSet mask, unsigned int n,
                                                               Zel::Ptr<Zel::NboAttrLog::Out> const& out,
                                                               Zel::PtrInterface* p) override;
  Zel::Ptr<Zel::Entity::ZelNboAttrLogSa> zelNboAttrLogSaDel(Zel::Ptr<Zel::NboAttrLog::Out const> const& out) override {
    return Zel::Runtime::removeAdapter(*this, out);
  }

  Zel::ListRaw<NotifieeConst>& zelNotifiees() const { return zelNotifiees_; }

private:
  std::uint8_t lane_;
  std::uint8_t fapId_ = 0;
  Zel::Ptr<SerdesConfig> lineSerdesConfig_;
  Zel::Ptr<SerdesConfig> systemSerdesConfig_;
  mutable Zel::ListRaw<NotifieeConst> zelNotifiees_;
};

class Holder::NotifieeConst : public Zel::Runtime::RecordReactor<Holder, Holder::NotifieeConst> {
public:
  virtual void onFapId() {}
  virtual void onLineSerdesConfig() {}
  virtual void onSystemSerdesConfig() {}
};

class Holder::Notifiee : public Holder::NotifieeConst {};

class Holder::ZelNboAttrLogSa : public Zel::Runtime::RecordAdapter<Holder, Holder::ZelNboAttrLogSa> {
public:
  class ZelNboAttrLogSaAdapter_;
  class FlowOut;

  ZelNboAttrLogSa(Zel_BitSet mask, Zel::Ptr<Holder> const& record, unsigned int n,
                  Zel::Ptr<Zel::NboAttrLog::Out> const& out, Zel::PtrInterface* p);

  virtual void onFapId();
  virtual void onLineSerdesConfig();
  virtual void onSystemSerdesConfig();

  Zel::Ptr<SerdesConfig::ZelNboAttrLogSa> lineSerdesConfigNboAttrLogAdapterIs(
      Zel_BitSet mask, Zel::Ptr<SerdesConfig> const& child, unsigned int n,
      Zel::Ptr<Zel::NboAttrLog::Out> const& out, Zel::PtrInterface* p);
  Zel::Ptr<SerdesConfig::ZelNboAttrLogSa> lineSerdesConfigNboAttrLogAdapterDel(Zel::Ptr<SerdesConfig> const& child);

};

class Holder::ZelNboAttrLogSa::ZelNboAttrLogSaAdapter_
    : public Zel::Runtime::ServingReactor<Holder, Holder::Notifiee, Holder::ZelNboAttrLogSa> {
public:
  using ServingReactor::ServingReactor;
  void onFapId() override {
    if (auto* served = this->served()) served->onFapId();
  }
  void onLineSerdesConfig() override {
    if (auto* served = this->served()) served->onLineSerdesConfig();
  }
  void onSystemSerdesConfig() override {
    if (auto* served = this->served()) served->onSystemSerdesConfig();
  }
};

class Holder::ZelNboAttrLogSa::FlowOut : public Zel::Runtime::RecordFlowOut<Holder, Zel::Runtime::DirtyBitSet<32>> {
public:
  using RecordFlowOut::RecordFlowOut;
};

class Holder::GenericIf_ : public Zel::Runtime::RecordHandle<Holder, Holder::GenericIf_> {
public:
  class GenericIf_Adapter_;
  GenericIf_(Zel::Ptr<Holder> const& record, bool isConst);
};

class Holder::GenericIf_::GenericIf_Adapter_
    : public Zel::Runtime::ServingReactor<Holder, Holder::Notifiee, Holder::GenericIf_> {
public:
  using ServingReactor::ServingReactor;
};

class Holder::_Type : public Zel::Runtime::RecordType<Holder, Holder::GenericIf_> {
public:
  _Type() : RecordType("Holder") {}
};

struct Holder::ZelTable {
  using lane = Zel::Runtime::RecordArg<&Holder::lane_, "lane", 386>;
  using fapId = Zel::Runtime::RecordSettable<&Holder::fapId_, "fapId", 391, 0, &Holder::fapIdIs,
                                             &Holder::ZelNboAttrLogSa::onFapId>;
  using lineSerdesConfig =
      Zel::Runtime::RecordChild<&Holder::lineSerdesConfig_, "lineSerdesConfig", 392, 1, &Holder::lineSerdesConfigIs,
                                &Holder::lineSerdesConfigDel,
                                &Holder::ZelNboAttrLogSa::onLineSerdesConfig, &Holder::NotifieeConst::onLineSerdesConfig>;
  using systemSerdesConfig = Zel::Runtime::RecordChild<&Holder::systemSerdesConfig_, "systemSerdesConfig", 393, 2,
                                                       &Holder::systemSerdesConfigIs, &Holder::systemSerdesConfigDel,
                                                       &Holder::ZelNboAttrLogSa::onSystemSerdesConfig,
                                                       &Holder::NotifieeConst::onSystemSerdesConfig>;
  using Attributes = Zel::Runtime::RecordAttributes<Zel::Runtime::RecordName, lane, fapId, lineSerdesConfig, systemSerdesConfig>;
};

// --- definitions ----------------------------------------------------------------------------------

inline Holder::~Holder() {
  Zel::Runtime::childrenRemove(*this);
  zelNotifiees_.deleteAll();
}

inline void Holder::fapIdIs(std::uint8_t fapId) {
  Zel::Runtime::storeAndNotify(*this, fapId_, fapId, 391, &NotifieeConst::onFapId);
}
inline Zel::ValidPtr<SerdesConfig> Holder::lineSerdesConfigIs(bool tx, bool rx, SerdesDriveParams const& params,
                                                              SerdesDriveParams const& overrides) {
  return Zel::Runtime::childIs<ZelTable::lineSerdesConfig>(*this, tx, rx, params, overrides);
}
inline Zel::Ptr<SerdesConfig> Holder::lineSerdesConfigDel() {
  return Zel::Runtime::childDel<ZelTable::lineSerdesConfig>(*this);
}
inline Zel::Ptr<SerdesConfig> Holder::newLineSerdesConfig(bool tx, bool rx, SerdesDriveParams const& params,
                                                          SerdesDriveParams const& overrides) {
  return Zel::Runtime::childNew<ZelTable::lineSerdesConfig>(*this, tx, rx, params, overrides);
}
inline Zel::ValidPtr<SerdesConfig> Holder::systemSerdesConfigIs(bool tx, bool rx, SerdesDriveParams const& params,
                                                                SerdesDriveParams const& overrides) {
  return Zel::Runtime::childIs<ZelTable::systemSerdesConfig>(*this, tx, rx, params, overrides);
}
inline Zel::Ptr<SerdesConfig> Holder::systemSerdesConfigDel() {
  return Zel::Runtime::childDel<ZelTable::systemSerdesConfig>(*this);
}

inline Zel::ZelType* Holder::_fwkType() {
  static _Type* type = nullptr;
  return Zel::Runtime::typeAccessor(type, [] {});
}

inline Zel::ValidPtr<Zel::Entity::ZelNboAttrLogSa> Holder::zelNboAttrLogSaIs(Zel_BitSet mask, unsigned int n,
                                                                            Zel::Ptr<Zel::NboAttrLog::Out> const& out,
                                                                            Zel::PtrInterface* p) {
  return Zel::Runtime::attachAdapter<ZelNboAttrLogSa>(*this, mask, n, out, p);
}

inline Holder::ZelNboAttrLogSa::ZelNboAttrLogSa(Zel_BitSet mask, Zel::Ptr<Holder> const& record, unsigned int n,
                                                Zel::Ptr<Zel::NboAttrLog::Out> const& out, Zel::PtrInterface* p)
    : RecordAdapter(mask, record, n, out, p) {
  zelAttach(record);
}

inline void Holder::ZelNboAttrLogSa::onFapId() { Zel::Runtime::writeAttribute<ZelTable::fapId>(*this, nullptr); }
inline void Holder::ZelNboAttrLogSa::onLineSerdesConfig() {
  Zel::Runtime::writeChild<ZelTable::lineSerdesConfig>(*this, nullptr);
}
inline void Holder::ZelNboAttrLogSa::onSystemSerdesConfig() {
  Zel::Runtime::writeChild<ZelTable::systemSerdesConfig>(*this, nullptr);
}

inline Zel::Ptr<SerdesConfig::ZelNboAttrLogSa> Holder::ZelNboAttrLogSa::lineSerdesConfigNboAttrLogAdapterIs(
    Zel_BitSet mask, Zel::Ptr<SerdesConfig> const& child, unsigned int n, Zel::Ptr<Zel::NboAttrLog::Out> const& out,
    Zel::PtrInterface* p) {
  return Zel::Runtime::childAdapterIs<ZelTable::lineSerdesConfig>(*this, mask, child, n, out, p);
}
inline Zel::Ptr<SerdesConfig::ZelNboAttrLogSa> Holder::ZelNboAttrLogSa::lineSerdesConfigNboAttrLogAdapterDel(
    Zel::Ptr<SerdesConfig> const& child) {
  return Zel::Runtime::childAdapterDel<ZelTable::lineSerdesConfig>(*this, child);
}

inline Holder::GenericIf_::GenericIf_(Zel::Ptr<Holder> const& record, bool isConst) : RecordHandle(isConst) {
  zelAttach(record);
}

// A client reactor that logs the attribute of every call.
struct Listener : Holder::Notifiee {
  std::vector<Zel::AttributeId> calls;
  void onFapId() override { calls.push_back(391); }
  void onLineSerdesConfig() override { calls.push_back(392); }
  void onSystemSerdesConfig() override { calls.push_back(393); }
  void listenTo(Zel::Ptr<Holder> const& record) {
    isRegisteredNotifieeIs(true);
    notifierIs(Zel::Ptr<Zel::PtrInterface const>(record));
  }
};

inline Zel::Ptr<Holder> holder(Zel::Name name = "h0") { return new Holder(name, 7); }

} // namespace childrentest
