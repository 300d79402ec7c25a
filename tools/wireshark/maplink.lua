-- maplink.lua: decodes the frames of maplink, the map server's link to the
-- game server. Copy it into Wireshark's personal Lua plugins folder
-- (~/.local/lib/wireshark/plugins/ on Linux), or load it for one run with
-- tshark -X lua_script:maplink.lua.
--
-- Two protocols:
--   maplink         a frame: marker FF CC, little-endian length (4 bytes, or
--                   2 with the "2-byte length field" preference), the
--                   payload and, when the "CRC-32 trailer" preference is on,
--                   the CRC-32 of everything before it (checked).
--   maplink_packet  a payload: the 9-byte packet header (SessionID,
--                   PackOrder, packType, DestServerType, SrcServerType,
--                   little-endian), then the body.
-- Found by name in captures saved by the recorder (PackRecorder_SaveCapture
-- names the dissector of each packet), on the TCP port set in the
-- preferences, and by a TCP heuristic that looks for the marker and a sane
-- length at the start of a stream. The Info column lists the summary of
-- each frame that ends in the packet, in place of TCP's text.

local frame_proto = Proto("maplink", "maplink frame")
local packet_proto = Proto("maplink_packet", "maplink packet")

local MARKER = 0xFFCC             -- the marker's bytes FF CC, read in wire order
local MARKER_LENGTH = 2
local LONG_LENGTH_FIELD = 4       -- the link's length field
local SHORT_LENGTH_FIELD = 2      -- the 2-byte length mode
local PACKET_HEAD = 9             -- the packet header, then the body
-- Where each field of the packet header lies: offset and length.
local SESSION_ID = { 0, 4 }
local PACK_ORDER = { 4, 2 }
local PACK_TYPE = { 6, 1 }
local DEST_SERVER_TYPE = { 7, 1 }
local SRC_SERVER_TYPE = { 8, 1 }
local CRC_LENGTH = 4
local MAX_FRAME = 104857600       -- longest frame a receiver accepts, head included
local SUMMARY_SEPARATOR = " | "   -- between the summaries of the frames of one packet
local PT_TCP = 2                  -- pinfo.port_type of a TCP packet (Wireshark's port_type enum)

local server_types = {
    [5] = "stGameServer",
    [6] = "stMapServer",
}

local f = {
    marker = ProtoField.bytes("maplink.marker", "Marker", base.SPACE),
    length = ProtoField.uint32("maplink.length", "Length", base.DEC),
    crc = ProtoField.uint32("maplink.crc", "CRC-32", base.HEX),
    session_id = ProtoField.uint32("maplink.session_id", "SessionID", base.HEX_DEC),
    pack_order = ProtoField.uint16("maplink.pack_order", "PackOrder", base.DEC),
    pack_type = ProtoField.uint8("maplink.pack_type", "packType", base.DEC),
    dest_server_type = ProtoField.uint8("maplink.dest_server_type", "DestServerType", base.DEC, server_types),
    src_server_type = ProtoField.uint8("maplink.src_server_type", "SrcServerType", base.DEC, server_types),
    body_length = ProtoField.uint32("maplink.body_length", "Body length", base.DEC),
    body = ProtoField.bytes("maplink.body", "Body"),
}
frame_proto.fields = { f.marker, f.length, f.crc }
packet_proto.fields = { f.session_id, f.pack_order, f.pack_type, f.dest_server_type, f.src_server_type,
                        f.body_length, f.body }

local e = {
    bad_marker = ProtoExpert.new("maplink.bad_marker", "Frame does not start with the marker FF CC",
                                 expert.group.MALFORMED, expert.severity.ERROR),
    too_long = ProtoExpert.new("maplink.too_long", "Frame longer than the 104857600-byte limit",
                               expert.group.MALFORMED, expert.severity.ERROR),
    short_frame = ProtoExpert.new("maplink.short_frame", "Frame too short for its head or its CRC-32 trailer",
                                  expert.group.MALFORMED, expert.severity.ERROR),
    bad_crc = ProtoExpert.new("maplink.bad_crc", "CRC-32 does not match the frame",
                              expert.group.CHECKSUM, expert.severity.ERROR),
    short_payload = ProtoExpert.new("maplink.short_payload", "Payload shorter than the 9-byte packet header",
                                    expert.group.MALFORMED, expert.severity.ERROR),
}
frame_proto.experts = { e.bad_marker, e.too_long, e.short_frame, e.bad_crc }
packet_proto.experts = { e.short_payload }

frame_proto.prefs.tcp_port = Pref.uint("TCP port", 0, "TCP port of the game server's link (0: none)")
frame_proto.prefs.crc = Pref.bool("CRC-32 trailer", false, "Frames end in a CRC-32 (the link leaves it off)")
frame_proto.prefs.short_length = Pref.bool("2-byte length field", false,
                                           "Frames carry a 2-byte length field (length mode 0) instead of 4 bytes")

local function server_name(value)
    return server_types[value] or tostring(value)
end

local function length_field()
    return frame_proto.prefs.short_length and SHORT_LENGTH_FIELD or LONG_LENGTH_FIELD
end

-- Marker and length field.
local function frame_head()
    return MARKER_LENGTH + length_field()
end

local function read_length(tvb, offset)
    return tvb(offset + MARKER_LENGTH, length_field()):le_uint()
end

-- Shows text in the Info column: the first summary of a packet replaces
-- what is there (TCP's flags and numbers), the next ones follow it apart.
local function show_summary(pinfo, text)
    if pinfo.private.maplink_summary == nil then
        pinfo.private.maplink_summary = "shown"
        pinfo.cols.info:clear_fence()
        pinfo.cols.info:set(text)
    else
        pinfo.cols.info:append(SUMMARY_SEPARATOR .. text)
    end
end

-- The packet header and body of one payload.
function packet_proto.dissector(tvb, pinfo, tree)
    pinfo.cols.protocol = "maplink"
    local subtree = tree:add(packet_proto, tvb())
    if tvb:len() < PACKET_HEAD then
        subtree:add_proto_expert_info(e.short_payload)
        return tvb:len()
    end
    local function field(place) return tvb(place[1], place[2]) end
    subtree:add_le(f.session_id, field(SESSION_ID))
    subtree:add_le(f.pack_order, field(PACK_ORDER))
    subtree:add_le(f.pack_type, field(PACK_TYPE))
    subtree:add_le(f.dest_server_type, field(DEST_SERVER_TYPE))
    subtree:add_le(f.src_server_type, field(SRC_SERVER_TYPE))
    local body_length = tvb:reported_len() - PACKET_HEAD
    subtree:add(f.body_length, body_length):set_generated()
    if tvb:len() > PACKET_HEAD then subtree:add(f.body, tvb(PACKET_HEAD)) end

    local text = string.format("%s -> %s type %d session 0x%08x, %d body bytes",
                               server_name(field(SRC_SERVER_TYPE):uint()), server_name(field(DEST_SERVER_TYPE):uint()),
                               field(PACK_TYPE):uint(), field(SESSION_ID):le_uint(), body_length)
    subtree:append_text(", " .. text)
    show_summary(pinfo, text)
    return tvb:len()
end

-- CRC-32 (reflected polynomial 0xEDB88320, as zlib's crc32) of a range.
-- The bit library gives signed 32-bit numbers: compare through bit.tobit.
local crc_table = {}
for i = 0, 255 do
    local c = i
    for _ = 1, 8 do
        if bit.band(c, 1) ~= 0 then c = bit.bxor(0xEDB88320, bit.rshift(c, 1)) else c = bit.rshift(c, 1) end
    end
    crc_table[i] = c
end

local function crc32(range)
    local bytes = range:bytes()
    local crc = bit.bnot(0)
    for i = 0, bytes:len() - 1 do
        crc = bit.bxor(bit.rshift(crc, 8), crc_table[bit.band(bit.bxor(crc, bytes:get_index(i)), 0xFF)])
    end
    return bit.bnot(crc)
end

local function crc_length()
    return frame_proto.prefs.crc and CRC_LENGTH or 0
end

-- How long the frame at "offset" is, head included: what dissect_tcp_pdus
-- needs to cut a stream. A frame that cannot be cut (bad marker, length
-- beyond the limit) takes the rest of the data, as the link drops it too.
local function frame_length(tvb, pinfo, offset)
    local rest = tvb:len() - offset
    if tvb(offset, MARKER_LENGTH):uint() ~= MARKER then return rest end
    local length = frame_head() + read_length(tvb, offset)
    if length > MAX_FRAME then return rest end
    return length
end

-- One frame, from the start of "tvb".
local function dissect_frame(tvb, pinfo, tree)
    pinfo.cols.protocol = "maplink"
    local subtree = tree:add(frame_proto, tvb())
    local head = frame_head()
    local marker_item = subtree:add(f.marker, tvb(0, MARKER_LENGTH))
    if tvb(0, MARKER_LENGTH):uint() ~= MARKER then
        marker_item:add_proto_expert_info(e.bad_marker)
        show_summary(pinfo, "bad marker")
        return tvb:len()
    end
    if tvb:len() < head then
        subtree:add_proto_expert_info(e.short_frame)
        return tvb:len()
    end
    local length_item = subtree:add_le(f.length, tvb(MARKER_LENGTH, length_field()))
    local length = read_length(tvb, 0)
    if head + length > MAX_FRAME then
        length_item:add_proto_expert_info(e.too_long)
        show_summary(pinfo, "frame too long")
        return tvb:len()
    end
    local trailer = crc_length()
    if length < trailer then
        length_item:add_proto_expert_info(e.short_frame)
        return tvb:len()
    end
    local payload_length = length - trailer
    if trailer > 0 and tvb:len() >= head + length then
        local stored = tvb(head + payload_length, CRC_LENGTH)
        local crc_item = subtree:add_le(f.crc, stored)
        if bit.tobit(crc32(tvb(0, head + payload_length))) ~= bit.tobit(stored:le_uint()) then
            crc_item:add_proto_expert_info(e.bad_crc)
        end
    end
    -- A saved frame may be cut short: the packet gets what there is.
    local available = math.min(payload_length, tvb:len() - head)
    packet_proto.dissector(tvb(head, available):tvb(), pinfo, tree)
    return head + length
end

-- A TCP byte stream: frames split across segments are put together, and
-- every frame of a segment is dissected.
local function dissect_stream(tvb, pinfo, tree)
    dissect_tcp_pdus(tvb, tree, frame_head(), frame_length, dissect_frame, true)
    return tvb:len()
end

function frame_proto.dissector(tvb, pinfo, tree)
    if tvb:len() < MARKER_LENGTH then return 0 end
    if pinfo.port_type == PT_TCP then return dissect_stream(tvb, pinfo, tree) end
    -- A recorded frame, whole.
    return dissect_frame(tvb, pinfo, tree)
end

local function heuristic(tvb, pinfo, tree)
    local head = frame_head()
    if tvb:len() < head then return false end
    if tvb(0, MARKER_LENGTH):uint() ~= MARKER then return false end
    local length = read_length(tvb, 0)
    if head + length > MAX_FRAME or length < PACKET_HEAD + crc_length() then return false end
    -- The rest of the connection goes to this dissector, also the segments
    -- that begin inside a frame.
    pinfo.conversation = frame_proto
    dissect_stream(tvb, pinfo, tree)
    return true
end
frame_proto:register_heuristic("tcp", heuristic)

local registered_port = 0
function frame_proto.prefs_changed()
    local tcp_table = DissectorTable.get("tcp.port")
    if registered_port ~= 0 then tcp_table:remove(registered_port, frame_proto) end
    registered_port = frame_proto.prefs.tcp_port
    if registered_port ~= 0 then tcp_table:add(registered_port, frame_proto) end
end
