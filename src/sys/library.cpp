/*
 * Wraps dlopen and dlsym, keeping the first failure's reason in the Library itself.
 */
#include <dlfcn.h>

#include "sys/sys.hpp"

namespace sys {

Library OpenLibrary(std::initializer_list<const char*> files) {
  Library lib;
  for (const char* file : files) {
    lib.file = file;
    lib.handle = dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (lib.handle == nullptr) {
      const char* why = dlerror();
      const std::string reason = why != nullptr ? why : "cannot be opened";
      // The loader's message may already name the file, which is then not added again.
      lib.error = reason.find(file) == std::string::npos ? std::string(file) + ": " + reason : reason;
      break;
    }
  }
  return lib;
}

void* FindFunction(Library& lib, const char* name) {
  // On glibc a null handle is RTLD_DEFAULT, so dlsym would search the whole program.
  if (lib.handle == nullptr) return nullptr;
  void* fn = dlsym(lib.handle, name);
  if (fn == nullptr && lib.error.empty()) lib.error = std::string(lib.file) + ": no " + name;
  return fn;
}

}  // namespace sys
