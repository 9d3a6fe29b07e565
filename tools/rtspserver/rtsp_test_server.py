#!/usr/bin/python3
"""Test RTSP server: live H.264 video with G.711 audio on 127.0.0.1.

Mount points (each a live test pattern at 25 frames per second):
  /cif   352x288      /d1   704x576      /720p 1280x720
and the device-style names the client builds for its streams:
  /mpeg4, /h264-  (main stream, D1)      /mpeg4cif, /h264cif  (sub stream, CIF)
and other sound codecs at CIF: /cif-alaw (G.711 A-law), /cif-aac (AAC, 16 kHz).

Prints "PORT <n>" on stdout once it accepts connections, then serves until
--lifetime seconds have passed (it always stops by itself) or it is killed.
With --port 0 (the default) the system picks a free port.
"""
import argparse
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
VARIANTS = {"cif-alaw": "alaw", "cif-aac": "aac"}


def launch_line(width, height, gop, audio):
    video = (
        "videotestsrc is-live=true pattern=smpte horizontal-speed=2 ! "
        f"video/x-raw,width={width},height={height},framerate=25/1 ! "
        "x264enc tune=zerolatency speed-preset=ultrafast "
        f"key-int-max={gop} bitrate={max(256, width * height // 200)} ! "
        "video/x-h264,profile=constrained-baseline ! "
        "rtph264pay name=pay0 pt=96 config-interval=-1"
    )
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


class KeyOnPlay:
    """A new viewer of a shared stream gets a key frame at once instead of
    waiting for the next one of the group of pictures."""

    def __init__(self, server):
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
        with self.lock:
            medias = list(self.medias)
        for media in medias:
            element = media.get_element()
            pay = element.get_by_name("pay0") if element else None
            if pay is not None:
                event = GstVideo.video_event_new_upstream_force_key_unit(
                    Gst.CLOCK_TIME_NONE, True, 0)
                pay.get_static_pad("src").send_event(event)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--lifetime", type=float, default=300.0,
                        help="seconds after which the server stops by itself")
    parser.add_argument("--gop", type=int, default=50, help="key frame interval in frames")
    parser.add_argument("--no-audio", action="store_true")
    args = parser.parse_args()

    Gst.init(None)
    server = GstRtspServer.RTSPServer()
    server.set_address("127.0.0.1")
    server.set_service(str(args.port))
    server.set_backlog(128)  # many viewers connect at once in the benchmark
    # Each viewer its own thread, so one slow viewer cannot hold up the others.
    server.get_thread_pool().set_max_threads(-1)
    keys = KeyOnPlay(server)
    mounts = server.get_mount_points()
    mounts_list = [(n, n, "mulaw") for n in SIZES]
    mounts_list += [(n, t, "mulaw") for n, t in ALIASES.items()]
    mounts_list += [(n, "cif", a) for n, a in VARIANTS.items()]
    for name, target, audio in mounts_list:
        factory = GstRtspServer.RTSPMediaFactory()
        factory.set_launch(launch_line(*SIZES[target], args.gop, None if args.no_audio else audio))
        factory.set_shared(True)
        factory.connect("media-configure", keys.on_media)
        mounts.add_factory("/" + name, factory)

    if server.attach(None) == 0:
        print("ERROR cannot listen on 127.0.0.1:%d" % args.port, file=sys.stderr, flush=True)
        return 1
    print("PORT %d" % server.get_bound_port(), flush=True)

    loop = GLib.MainLoop()
    GLib.timeout_add(int(args.lifetime * 1000), loop.quit)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGINT, loop.quit)
    loop.run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
