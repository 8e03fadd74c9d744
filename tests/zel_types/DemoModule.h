// A small module registered the way generated modules register: a run-once flag, the active-handler
// test, lazy type accessors that call the registration first, and a load-time binding of full paths.
#pragma once

#include <Zel/Declarations.h>
#include <Zel/Type.h>

namespace Demo {

Zel::ZelType* counterType();  // a value type, "Demo::Counter"
Zel::ZelType* thingType();    // an entity type derived from Zel::Entity, "Demo::Thing"
void zelInitDemo();

// How often each accessor made its type object, and how often the registration declared.
unsigned long counterTypesMade();
unsigned long thingTypesMade();
unsigned long registrationsMade();
// Whether a handler was active while the module's static initialiser ran.
bool handlerActiveAtLoad();

} // namespace Demo
