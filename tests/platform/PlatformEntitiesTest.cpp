// The stand-ins' entity types held by reference: names, type objects, type test, creation.
#include <PlatformEntities.h>

#include <Zel/NboAttrLog.h>
#include <Zel/Testing/Values.h>
#include <Zel/Type.h>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

struct EntityCase {
  char const* bareName;
  Zel::ZelType* (*type)();
  std::function<bool(Zel::Entity*)> isA;
};

template <class E>
EntityCase entityCase(char const* bareName) {
  return {bareName, &E::_fwkType, [](Zel::Entity* e) { return dynamic_cast<E*>(e) != nullptr; }};
}

std::vector<EntityCase> const& allEntityTypes() {
  static std::vector<EntityCase> const cases = {
      entityCase<MdioIvol::IvolDesc>("IvolDesc"),
      entityCase<Interface::EthPhyIntfStatus>("EthPhyIntfStatus"),
      entityCase<Hardware::RegisterGpo>("RegisterGpo"),
      entityCase<Hardware::Led::LedConfig>("LedConfig"),
      entityCase<Environment::Temperature::TempSensorConfig>("TempSensorConfig"),
      entityCase<Environment::Temperature::TempSensorStatus>("TempSensorStatus"),
      entityCase<Xcvr::XcvrConfig>("XcvrConfig"),
      entityCase<Xcvr::XcvrStatus>("XcvrStatus"),
      entityCase<Fru::Gpo>("Gpo"),
      entityCase<Fru::IntCtrl>("IntCtrl"),
  };
  return cases;
}

// An input holding one creation record's section 3 of an entity held by reference: its name.
Zel::Ptr<Zel::NboAttrLog::In> nameRecord(Zel::String8 const& name) {
  Zel::Testing::Bytes const bytes = Zel::Testing::encodedBytes(name);
  Zel::Ptr<Zel::NboAttrLog::In> in = new Zel::NboAttrLog::In();
  in->feed(bytes.data(), bytes.size());
  return in;
}

TEST(PlatformEntities, EveryTypeIsMadeByNameAndFromACreationRecord) {
  for (EntityCase const& c : allEntityTypes()) {
    SCOPED_TRACE(c.bareName);
    Zel::ZelType* type = c.type();
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type, c.type());
    EXPECT_EQ(type->bareName(), Zel::Name(c.bareName));
    EXPECT_EQ(type->baseRaw(), Zel::Entity::_fwkType());
    Zel::Ptr<Zel::Entity> byName = type->newEntity(Zel::Name("byName"), nullptr);
    ASSERT_TRUE(byName);
    EXPECT_TRUE(c.isA(byName.ptr()));
    EXPECT_EQ(byName->fwkType(), type);
    Zel::Ptr<Zel::Entity> received = type->newEntity(nameRecord("received"), Zel::Entity::Zel_BitSet(), 0, nullptr);
    ASSERT_TRUE(received);
    EXPECT_TRUE(c.isA(received.ptr()));
    EXPECT_EQ(received->name(), Zel::Name("received"));
    // The dynamic type test tells every other type apart.
    for (EntityCase const& other : allEntityTypes()) {
      if (&other != &c) {
        EXPECT_FALSE(other.isA(byName.ptr())) << other.bareName;
      }
    }
  }
}

TEST(PlatformEntities, CreationFunctionsGiveNamedEntities) {
  Zel::Ptr<MdioIvol::IvolDesc> ivol = MdioIvol::IvolDesc::ivolDescIs("ivol0");
  EXPECT_EQ(ivol->name(), Zel::Name("ivol0"));
  Zel::Ptr<Zel::Entity> asEntity = ivol;
  EXPECT_FALSE(dynamic_cast<Interface::EthPhyIntfStatus*>(asEntity.ptr()));
}

} // namespace
