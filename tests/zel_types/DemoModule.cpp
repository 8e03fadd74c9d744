#include "DemoModule.h"

using namespace Zel;

namespace Demo {

namespace {
class CounterType : public ZelType {
public:
  CounterType() : ZelType(Name("Counter"), nullptr, nullptr, ZelTypeFlags()) {}
};

class ThingType : public ZelType {
public:
  ThingType() : ZelType(Name("Thing"), nullptr, Entity::_fwkType(), ZelTypeFlags()) {}
};

ZelType* counterSlot = nullptr;
ZelType* thingSlot = nullptr;
bool registered = false;
unsigned long countersMade = 0;
unsigned long thingsMade = 0;
unsigned long registrations = 0;
bool activeAtLoad = false;
} // namespace

unsigned long counterTypesMade() { return countersMade; }
unsigned long thingTypesMade() { return thingsMade; }
unsigned long registrationsMade() { return registrations; }
bool handlerActiveAtLoad() { return activeAtLoad; }

ZelType* counterType() {
  if (counterSlot) return counterSlot;
  zelInitDemo();
  if (counterSlot) return counterSlot;
  counterSlot = new CounterType();
  counterSlot->referencesLeak();
  ++countersMade;
  return counterSlot;
}

ZelType* thingType() {
  if (thingSlot) return thingSlot;
  zelInitDemo();
  if (thingSlot) return thingSlot;
  thingSlot = new ThingType();
  thingSlot->referencesLeak();
  ++thingsMade;
  thingSlot->base()->derivedTypeQEnq(Ptr<ZelType>(thingSlot));
  return thingSlot;
}

void zelInitDemo() {
  if (registered) return;
  Ptr<IntrospectionReactor> reactor = IntrospectionReactor::global();
  if (!reactor->hasActiveHandler()) return;
  registered = true;
  ++registrations;

  Ptr<ZelType> const counter = counterType();
  Ptr<ZelType> const thing = thingType();
  Ptr<ZelType> const entity = Entity::_fwkType();

  reactor->handleNameSpace("Demo");

  reactor->handleType(counter, nullptr);
  counter->sizeIs(2);
  counter->isValueIs(true);
  counter->hasGenericIfSupportIs(true);
  counter->constructorArgNameQEnq("value");
  counter->constructorArgTypeQEnq("U16");
  reactor->defNoninstantiatingAttr(counter, "value", Builtin<unsigned short>::_fwkType(), nullptr,
                                   ZelAttr::AttrFlags(0x220109, 0x40000400), 2, 2);
  reactor->defNoninstantiatingAttr(counter, "hash", Builtin<unsigned short>::_fwkType(), nullptr,
                                   ZelAttr::AttrFlags(0x220001, 0x40000400), 0, 3);
  counter->valAttrIs(counter->type_Attr()->attr("value").ptr());
  reactor->handleScopeExit();

  reactor->handleType(thing, entity);
  thing->sizeIs(64);
  thing->isEntityIs(true);
  thing->hasGenericIfSupportIs(true);
  thing->constructorArgNameQEnq("count");
  thing->constructorArgTypeQEnq("Demo::Counter");
  for (auto at = entity->attributeQ().iterator(); at; ++at) {
    Ptr<ZelAttr> copy = at->cloneForType(thing);
    thing->attributeQEnq(copy);
    reactor->handleAttr(copy);
    reactor->handleAttrContextExit();
  }
  reactor->defNoninstantiatingAttr(thing, "zelHasAttrLogInterface", Builtin<bool>::_fwkType(), nullptr,
                                   ZelAttr::AttrFlags(0x22001, 0x400), 8, Entity::zelHasAttrLogInterfaceId);
  reactor->defNoninstantiatingAttr(thing, "count", counter, nullptr, ZelAttr::AttrFlags(0x220109, 0x40000400), 2,
                                   258);
  // An owned child, declared through the table.
  thing->type_Attr()->attrDel("child");
  Ptr<ZelAttr> child =
      thing->type_Attr()->attrIs("child", thing, nullptr, nullptr, ZelAttr::AttrFlags(0x8220143, 0x11000400), 259);
  child->instantiatingArgNameQEnq("count");
  child->instantiatingArgTypeQEnq("Demo::Counter");
  child->attrKindIs(2);
  thing->attributeQEnq(child);
  reactor->handleAttr(child);
  reactor->handleAttrContextExit();
  reactor->handleScopeExit();

  reactor->handleScopeExit();
}

namespace {
struct LoadTime {
  LoadTime() {
    activeAtLoad = IntrospectionReactor::global()->hasActiveHandler();
    ZelType::typeNodeIs(counterType(), "Demo::Counter");
    ZelType::typeNodeIs(thingType(), "Demo::Thing");
    zelInitDemo();
  }
} const loadTime;
} // namespace

} // namespace Demo
