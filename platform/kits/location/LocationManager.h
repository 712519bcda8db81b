#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace location {

struct Coordinate {
    double latitude = 0;   // degrees
    double longitude = 0;  // degrees
};

// The reverse geocode of a fix; each part may be absent.
struct ReGeocode {
    std::optional<std::string> country, province, city, district, street, AOIName;
};

struct LocationError {
    long code = 0;
    std::string localizedDescription;
};

// Error codes the kit answers with.
enum : long {
    kErrorUnknown = 1,
    kErrorLocateFailed = 2,
    kErrorReGeocodeFailed = 3,
    kErrorTimeOut = 4,
    kErrorCanceled = 5,
    kErrorInvalidKey = 7,
    kErrorPrivacyNotAgreed = 555,
};

using LocatingCompletion =
    std::function<void(std::optional<Coordinate>, std::optional<ReGeocode>, std::optional<LocationError>)>;

// A location service that answers one request with a fix, an optional reverse geocode
// and an optional error, on the main thread. The device here is the simulator: tests
// and the desktop host answer pending requests, or give a standing fix that answers
// every request at once. A request nobody answers ends in a time-out error.
class LocationManager {
public:
    // The service key, set once at start-up; requests without one fail.
    static void setApiKey(const std::string& key);
    static std::string apiKey();
    // Privacy compliance: until the privacy text was shown (and contains the privacy
    // information) and the user agreed, every request fails at once.
    static void updatePrivacyShow(bool shown, bool containsPrivacyInfo);
    static void updatePrivacyAgree(bool agreed);

    LocationManager();
    ~LocationManager();

    double distanceFilter = -1;  // none
    double desiredAccuracy = -1; // best
    bool pausesLocationUpdatesAutomatically = true;
    bool allowsBackgroundLocationUpdates = false;
    double locationTimeout = 10;   // seconds on the run loop's clock
    double reGeocodeTimeout = 10;  // seconds

    // Starts one request; the completion is called exactly once. Returns false when the
    // request was refused at once (the completion has then been scheduled with the error).
    bool requestLocation(bool withReGeocode, LocatingCompletion completion);

private:
    struct State;
    std::shared_ptr<State> state_;
};

// The simulated device behind every manager.
class LocationSimulator {
public:
    static LocationSimulator& shared();

    // Requests waiting for an answer, oldest first.
    std::size_t pendingCount() const;
    // Answers the oldest pending request; false when none waits. The reverse geocode is
    // dropped for a request that did not ask for one.
    bool answer(std::optional<Coordinate> fix, std::optional<ReGeocode> regeocode, std::optional<LocationError> error);
    // A standing answer for every request from now on (the desktop host's "device
    // location"); nullopt: requests wait for answer() again.
    struct Standing {
        std::optional<Coordinate> fix;
        std::optional<ReGeocode> regeocode;
        std::optional<LocationError> error;
    };
    void setStanding(std::optional<Standing> standing);
    const std::optional<Standing>& standing() const;
    // Tests: forget requests, standing answer, key and privacy flags.
    void reset();

    struct Impl;
    Impl& impl() { return *impl_; }

private:
    LocationSimulator();
    std::unique_ptr<Impl> impl_;
};

}  // namespace location
