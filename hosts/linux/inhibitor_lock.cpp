#include "hosts/linux/inhibitor_lock.h"

#include <fcntl.h>
#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace fwu::linux_tool {

namespace {

// An answer within a few seconds, or none: the update does not wait on the bus.
constexpr uint64_t kCallTimeoutUs = 5'000'000;

struct BusDeleter {
  void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
struct MessageDeleter {
  void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};

std::string Reason(int result) {
  return std::strerror(result < 0 ? -result : result);
}

}  // namespace

InhibitorLock InhibitorLock::Take() {
  InhibitorLock lock;
  sd_bus* rawBus = nullptr;
  int result = sd_bus_open_system(&rawBus);
  std::unique_ptr<sd_bus, BusDeleter> bus(rawBus);
  if (result < 0) {
    lock.failure_ = "system bus: " + Reason(result);
    return lock;
  }
  sd_bus_set_method_call_timeout(bus.get(), kCallTimeoutUs);
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* rawReply = nullptr;
  result = sd_bus_call_method(bus.get(), "org.freedesktop.login1", "/org/freedesktop/login1",
                              "org.freedesktop.login1.Manager", "Inhibit", &error, &rawReply,
                              "ssss", kWhat, kWho, kWhy, "block");
  std::unique_ptr<sd_bus_message, MessageDeleter> reply(rawReply);
  if (result < 0) {
    lock.failure_ = error.message != nullptr ? std::string(error.message) : Reason(result);
    sd_bus_error_free(&error);
    return lock;
  }
  sd_bus_error_free(&error);
  int fd = -1;
  result = sd_bus_message_read(reply.get(), "h", &fd);
  if (result < 0) {
    lock.failure_ = "logind's answer: " + Reason(result);
    return lock;
  }
  // The message owns its descriptor; the lock keeps a copy of its own.
  lock.fd_ = linux_platform::UniqueFd(::fcntl(fd, F_DUPFD_CLOEXEC, 3));
  if (!lock.fd_.Valid()) lock.failure_ = Reason(errno);
  return lock;
}

}  // namespace fwu::linux_tool
