#!/usr/bin/python3
"""Test RTSP server: live H.264 video with G.711 audio on 127.0.0.1.

The streams conform: one slice per picture and the parameter sets once in
front of each key picture.

Mount points (each a live test pattern at 25 frames per second):
  /cif   352x288      /d1   704x576      /720p 1280x720
and the device-style names the client builds for its streams:
  /mpeg4, /h264-  (main stream, D1)      /mpeg4cif, /h264cif  (sub stream, CIF)
and other codecs at CIF: /cif-alaw (G.711 A-law), /cif-aac (AAC, 16 kHz),
/cif-mpeg4 (MPEG-4 Part 2 video with G.711 A-law).

A new viewer gets a key frame at once (forced), unless --no-force-key is
given; then the first picture waits for the next key frame of the group.

With --stats FILE it counts the pictures each mount's running stream put out
and, twice a second, replaces FILE with "T <monotonic seconds>" and one
"<mount> <pictures>" line per mount that ran: a benchmark reads it before and
after its window to see whether the server kept its 25 pictures a second on
the CPUs it was given.

Prints "PORT <n>" on stdout once it accepts connections, then serves until
--lifetime seconds have passed (it always stops by itself) or it is killed.
With --port 0 (the default) the system picks a free port.
"""
import argparse
import os
import signal
import sys
import threading

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstRtspServer", "1.0")
gi.require_version("GstVideo", "1.0")
from gi.repository import GLib, Gst, GstRtspServer, GstVideo  # noqa: E402

SIZES = {"cif": (352, 288), "d1": (704, 576), "720p": (1280, 720)}
ALIASES = {"mpeg4": "d1", "h264-": "d1", "mpeg4cif": "cif", "h264cif": "cif"}
# Other sound codecs, at CIF.
VARIANTS = {"cif-alaw": ("h264", "alaw"), "cif-aac": ("h264", "aac"), "cif-mpeg4": ("mpeg4", "alaw")}


def x264_encoder(width, height, gop):
    # One encoding thread: x264's sliced threads cut each picture into
    # slices, and the payloader would put the parameter sets in front of
    # every slice of a key picture.
    return ("x264enc tune=zerolatency speed-preset=ultrafast threads=1 sliced-threads=false "
            f"key-int-max={gop} bitrate={max(256, width * height // 200)} ! "
            "video/x-h264,profile=constrained-baseline")


def launch_line(width, height, gop, audio, video_codec="h264"):
    source = (
        "videotestsrc is-live=true pattern=smpte horizontal-speed=2 ! "
        f"video/x-raw,width={width},height={height},framerate=25/1 ! "
    )
    if video_codec == "mpeg4":
        # Encoded by the Mpeg4Source pipeline (see there), handed in here.
        video = (
            "appsrc name=m4vsrc is-live=true format=time stream-type=seekable ! "
            "mpeg4videoparse ! rtpmp4vpay name=pay0 pt=96 config-interval=-1"
        )
    elif video_codec == "h264-group":
        # Encoded by an H264GroupSource, handed in here.
        video = (
            "appsrc name=h264src is-live=true format=time stream-type=seekable ! "
            "h264parse ! rtph264pay name=pay0 pt=96 config-interval=-1"
        )
    else:
        video = source + x264_encoder(width, height, gop) + " ! rtph264pay name=pay0 pt=96 config-interval=-1"
    if not audio:
        return f"( {video} )"
    tone = "audiotestsrc is-live=true wave=sine freq=440 volume=0.3 ! "
    if audio == "alaw":
        sound = tone + "audio/x-raw,rate=8000,channels=1 ! alawenc ! rtppcmapay name=pay1 pt=8"
    elif audio == "aac":
        sound = tone + "audio/x-raw,rate=16000,channels=1 ! avenc_aac ! rtpmp4gpay name=pay1 pt=97"
    else:
        sound = tone + "audio/x-raw,rate=8000,channels=1 ! mulawenc ! rtppcmupay name=pay1 pt=0"
    return f"( {video} {sound} )"


class Mpeg4Source:
    """The MPEG-4 encoder runs in a pipeline of its own: inside a media it
    would see the time stamps start over when the media goes from prepared to
    playing, and it refuses them. Its pictures go to the appsrc of every
    media that shows them, restamped there."""

    SRC_NAME = "m4vsrc"

    def __init__(self, width, height, gop, encoder=None):
        self.lock = threading.Lock()
        self.sources = []
        self.caps = None
        encoder = encoder or (
            f"avenc_mpeg4 gop-size={gop} bitrate={max(256, width * height // 200) * 1000}")
        self.pipeline = Gst.parse_launch(
            "videotestsrc is-live=true pattern=smpte horizontal-speed=2 ! "
            f"video/x-raw,width={width},height={height},framerate=25/1 ! "
            f"{encoder} ! "
            "appsink name=out emit-signals=true sync=false max-buffers=50 drop=true")
        self.sink = self.pipeline.get_by_name("out")
        self.sink.connect("new-sample", self.on_sample)
        self.pipeline.set_state(Gst.State.PLAYING)

    def on_sample(self, sink):
        sample = sink.emit("pull-sample")
        if sample is None:
            return Gst.FlowReturn.OK
        with self.lock:
            self.caps = sample.get_caps()
            sources = list(self.sources)
        for src in sources:
            if src.get_property("caps") is None:
                src.set_property("caps", self.caps)
            # Stamped with the media's own running time, which exists only
            # once the media plays: before, its base time is not set yet and
            # the stamp would be the clock's absolute time, hours ahead, which
            # its sinks would wait for with every viewer's data behind them.
            # A live source gives nothing before it plays anyway.
            if src.get_state(0)[1] != Gst.State.PLAYING:
                continue
            clock = src.get_clock()
            if clock is None:
                continue
            buf = sample.get_buffer().copy()
            buf.pts = buf.dts = max(0, clock.get_time() - src.get_base_time())
            src.emit("push-buffer", buf)
        return Gst.FlowReturn.OK

    def on_media(self, _factory, media):
        element = media.get_element()
        src = element.get_by_name(self.SRC_NAME) if element else None
        if src is None:
            return
        # A seek changes nothing: a live stream just goes on.
        src.connect("seek-data", lambda _src, _offset: True)
        with self.lock:
            if self.caps is not None:
                src.set_property("caps", self.caps)
            self.sources.append(src)
        media.connect("unprepared", lambda _m: self.forget(src))

    def forget(self, src):
        with self.lock:
            if src in self.sources:
                self.sources.remove(src)

    def force_key(self):
        event = GstVideo.video_event_new_upstream_force_key_unit(Gst.CLOCK_TIME_NONE, True, 0)
        self.sink.send_event(event)


class H264GroupSource(Mpeg4Source):
    """Without forced key frames, the H.264 encoder of a size runs in a
    pipeline of its own too: an encoder inside a media starts a new group with
    a key frame whenever the media starts (again, after its last viewer left),
    so its first viewer would get one at once. Here the group goes on and a
    new viewer waits for its next key frame, as with a camera."""

    SRC_NAME = "h264src"

    def __init__(self, width, height, gop):
        super().__init__(width, height, gop, x264_encoder(width, height, gop))


class KeyOnPlay:
    """A new viewer of a shared stream gets a key frame at once instead of
    waiting for the next one of the group of pictures."""

    def __init__(self, server, mpeg4):
        self.mpeg4 = mpeg4
        self.medias = []
        self.lock = threading.Lock()
        server.connect("client-connected", self.on_client)

    def on_media(self, _factory, media):
        with self.lock:
            self.medias.append(media)
        media.connect("unprepared", self.on_unprepared)

    def on_unprepared(self, media):
        with self.lock:
            if media in self.medias:
                self.medias.remove(media)

    def on_client(self, _server, client):
        client.connect("play-request", self.on_play)

    def on_play(self, _client, _ctx):
        # Asked shortly after the PLAY answer went out, so the key frame reaches
        # the new viewer; from a thread of its own, never from the main loop,
        # which must stay free to send the data of the other viewers.
        timer = threading.Timer(0.005, self.force_key)
        timer.daemon = True
        timer.start()

    def force_key(self):
        self.mpeg4.force_key()
        with self.lock:
            medias = list(self.medias)
        for media in medias:
            element = media.get_element()
            pay = element.get_by_name("pay0") if element else None
            if pay is not None:
                event = GstVideo.video_event_new_upstream_force_key_unit(
                    Gst.CLOCK_TIME_NONE, True, 0)
                pay.get_static_pad("src").send_event(event)


class PictureCount:
    """Counts the pictures each mount's payloader is given (one buffer a
    picture: the encoders put out whole pictures) and writes the counts to a
    file, replaced whole, so that a reader never sees half of it."""

    def __init__(self, path):
        self.path = path
        self.lock = threading.Lock()
        self.counts = {}

    def watch(self, name):
        def on_media(_factory, media):
            element = media.get_element()
            pay = element.get_by_name("pay0") if element else None
            if pay is not None:
                pay.get_static_pad("sink").add_probe(Gst.PadProbeType.BUFFER, self.on_picture, name)
        return on_media

    def on_picture(self, _pad, _info, name):
        with self.lock:
            self.counts[name] = self.counts.get(name, 0) + 1
        return Gst.PadProbeReturn.OK

    def write(self):
        with self.lock:
            lines = ["T %.3f" % (GLib.get_monotonic_time() / 1e6)]
            lines += ["%s %d" % item for item in sorted(self.counts.items())]
        part = self.path + ".part"
        with open(part, "w") as f:
            f.write("\n".join(lines) + "\n")
        os.replace(part, self.path)
        return True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--lifetime", type=float, default=300.0,
                        help="seconds after which the server stops by itself")
    parser.add_argument("--gop", type=int, default=50, help="key frame interval in frames")
    parser.add_argument("--no-audio", action="store_true")
    parser.add_argument("--no-force-key", action="store_true",
                        help="a new viewer waits for the next key frame of the group")
    parser.add_argument("--stats", help="file for the pictures each mount put out (see above)")
    args = parser.parse_args()

    Gst.init(None)
    server = GstRtspServer.RTSPServer()
    server.set_address("127.0.0.1")
    server.set_service(str(args.port))
    server.set_backlog(128)  # many viewers connect at once in the benchmark
    # Each viewer its own thread, so one slow viewer cannot hold up the others.
    server.get_thread_pool().set_max_threads(-1)
    mpeg4 = Mpeg4Source(*SIZES["cif"], args.gop)
    keys = None if args.no_force_key else KeyOnPlay(server, mpeg4)
    mounts = server.get_mount_points()
    mounts_list = [(n, n, "h264", "mulaw") for n in SIZES]
    mounts_list += [(n, t, "h264", "mulaw") for n, t in ALIASES.items()]
    mounts_list += [(n, "cif", v, a) for n, (v, a) in VARIANTS.items()]
    groups = {}
    count = PictureCount(args.stats) if args.stats else None
    for name, target, video, audio in mounts_list:
        factory = GstRtspServer.RTSPMediaFactory()
        if keys is None and video == "h264":
            # The encoder of a size starts with its first viewer.
            def configure(f, media, target=target):
                if target not in groups:
                    groups[target] = H264GroupSource(*SIZES[target], args.gop)
                groups[target].on_media(f, media)
            factory.connect("media-configure", configure)
            video = "h264-group"
        factory.set_launch(launch_line(*SIZES[target], args.gop, None if args.no_audio else audio, video))
        factory.set_shared(True)
        # A live stream cannot be seeked, as a camera's: a viewer joins it
        # where it is. A seekable media makes a flushing seek at every PLAY
        # with a Range (every viewer sends one); that seek blocks the media's
        # streams under the media's lock while their data still flows to the
        # other viewers, and with many viewers joining at once it deadlocks the
        # media for good. Publishing the media's clock makes the server treat
        # it as not seekable: a PLAY then leaves the stream alone.
        factory.set_publish_clock_mode(GstRtspServer.RTSPPublishClockMode.CLOCK_AND_OFFSET)
        if keys is not None:
            factory.connect("media-configure", keys.on_media)
        if video == "mpeg4":
            factory.connect("media-configure", mpeg4.on_media)
        if count is not None:
            factory.connect("media-configure", count.watch(name))
        mounts.add_factory("/" + name, factory)

    if server.attach(None) == 0:
        print("ERROR cannot listen on 127.0.0.1:%d" % args.port, file=sys.stderr, flush=True)
        return 1
    print("PORT %d" % server.get_bound_port(), flush=True)

    loop = GLib.MainLoop()
    if count is not None:
        count.write()
        GLib.timeout_add(500, count.write)
    GLib.timeout_add(int(args.lifetime * 1000), loop.quit)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGINT, loop.quit)
    loop.run()
    mpeg4.pipeline.set_state(Gst.State.NULL)
    for group in groups.values():
        group.pipeline.set_state(Gst.State.NULL)
    return 0


if __name__ == "__main__":
    sys.exit(main())
