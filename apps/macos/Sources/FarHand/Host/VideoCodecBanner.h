// The critical banner at the top of the host screen while this computer cannot encode its screen
// for a session (an H.264 element of GStreamer is missing): titled with what it cannot do, saying
// what is missing and which packages to install. Every session a controller starts then ends at
// once (the coordinator's videoCodecGap), so the banner stays for as long as the process runs: the
// elements are read once, at start, and installing them needs the application opened again.
//
// Main thread; HostView calls refresh() after every model change.
#pragma once

#include "FarHand/Host/DerivedSection.h"
#include "FarHandCore/Transport/VideoCodecGap.h"

namespace farhand {

class AppModel;

class VideoCodecBanner : public DerivedSection<VideoCodecGap> {
 public:
  explicit VideoCodecBanner(AppModel &model, QWidget *parent = nullptr);

 protected:
  VideoCodecGap currentState() const override;
  QWidget *build(const VideoCodecGap &gap) override;

 private:
  AppModel &model_;
};

}  // namespace farhand
