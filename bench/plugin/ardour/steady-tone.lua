ardour {
	["type"]    = "dsp",
	name        = "Orbalinde bench steady tone",
	category    = "Utility",
	license     = "MIT",
	author      = "Orbalinde",
	description = [[A steady sine on every channel, replacing the input: the level a plug-in after it lets through shows when an automated change is heard. Used by automation-timing.lua.]]
}

function dsp_ioconfig ()
	return { { audio_in = -1, audio_out = -1 } }
end

function dsp_params ()
	return
	{
		{ ["type"] = "input", name = "Frequency", min = 20, max = 20000, default = 1000, unit = "Hz", logarithmic = true },
		{ ["type"] = "input", name = "Level", min = -60, max = 0, default = -12, unit = "dBFS" },
	}
end

local rate = 48000
local phase = 0

function dsp_init (r)
	rate = r
end

function dsp_run (ins, outs, n_samples)
	local ctrl = CtrlPorts:array ()
	local step = 2 * math.pi * ctrl[1] / rate
	local level = ARDOUR.DSP.dB_to_coefficient (ctrl[2])
	local p = phase
	for c = 1, #outs do
		local buf = outs[c]:array ()
		p = phase
		for i = 1, n_samples do
			buf[i] = level * math.sin (p)
			p = p + step
		end
	end
	phase = math.fmod (p, 2 * math.pi)
end
