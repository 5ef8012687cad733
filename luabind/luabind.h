#pragma once

// Everything a host needs to bind classes and talk to scripts.
#include "luabind/callback.h"
#include "luabind/class.h"
#include "luabind/interpreter.h"
#include "luabind/lua_error.h"
#include "luabind/native_modules.h"
#include "luabind/ref.h"
#include "luabind/stack.h"
#include "luabind/value.h"
