// Implemented with the telemetry core.
namespace varnok {}
