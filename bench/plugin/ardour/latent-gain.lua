ardour {
	["type"]    = "dsp",
	name        = "Orbalinde bench latent gain",
	category    = "Utility",
	license     = "MIT",
	author      = "Orbalinde",
	description = [[A gain and a delay of 6144 frames that the host is told of: the reference that shows when a host's automation reaches a plug-in with latency. "Where" 0 applies the gain to the input (the change comes out with the audio it came with, a latency later), 1 to the output (heard at once). Used by automation-timing.lua.]]
}

local latency = 6144

function dsp_ioconfig ()
	return { { audio_in = -1, audio_out = -1 } }
end

function dsp_params ()
	return
	{
		{ ["type"] = "input", name = "Gain", min = 0, max = 4, default = 1 },
		{ ["type"] = "input", name = "Where", min = 0, max = 1, default = 0, integer = true },
	}
end

function dsp_latency ()
	return latency
end

local lines = {}
local pos = 0

function dsp_init (rate)
	for c = 1, 8 do
		lines[c] = {}
		for i = 0, latency - 1 do lines[c][i] = 0 end
	end
end

function dsp_run (ins, outs, n_samples)
	local ctrl = CtrlPorts:array ()
	local gain = ctrl[1]
	local atInput = ctrl[2] < 0.5
	local p = pos
	for c = 1, #outs do
		local line = lines[c]
		local i_ = ins[c]:array ()
		local o_ = outs[c]:array ()
		p = pos
		for i = 1, n_samples do
			local x = i_[i]
			local y = line[p]
			if atInput then
				line[p] = gain * x
				o_[i] = y
			else
				line[p] = x
				o_[i] = gain * y
			end
			p = p + 1
			if p == latency then p = 0 end
		end
	end
	pos = p
end
